#include "resources.h"

#include <QCoreApplication>
#include <QHash>
#include <QImage>
#include <QImageReader>
#include <QtGlobal>

#include <array>
#include <atomic>
#include <future>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

static void InitZentrivoResources() {
    // Q_INIT_RESOURCE must be used outside any namespace.
    Q_INIT_RESOURCE(zentrivo);
    Q_INIT_RESOURCE(zentrivo_translations);  // the compiled translations, under ":/i18n/"
}

namespace zentrivo {

namespace {

QString ResourcePath(const QString& name) {
    return QStringLiteral(":/res/") + name + QStringLiteral(".png");
}

// Our pictures are PNG and nothing else, so the reader is told so. Left to detect the format,
// it would first load every image-format plugin on the system (and the TIFF, WebP, JPEG...
// libraries behind them) to ask each whether it reads PNG: more work than all our decoding,
// and library loads that the loading of libferrovex.so beside it has to wait for.
QImage DecodePng(const QString& name) {
    QImageReader reader(ResourcePath(name), "png");
    reader.setAutoDetectImageFormat(false);
    return reader.read();
}

// The windows reuse a few pictures many times — every device panel the same background and
// badges, every button the same pointer — and decoding them at each use was most of the
// start-up time. So each picture is decoded once and kept; a QPixmap is a shared handle.
struct PictureStore {
    QHash<QString, QPixmap> decoded;
    QHash<QString, QPixmap> composed;
    // Pictures the prefetch threads decode, by name; taken out once turned into a pixmap.
    std::map<QString, std::future<QImage>> prefetched;
    std::optional<QCursor> handCursor;
    std::vector<std::thread> prefetchers;
};

// The pictures the main window and the Network page ask for up to the first paint, the large
// ones first, then those of the rows in view and the window icon, built right after it. A button's
// hover and pressed pictures wait until it is first hovered or pressed (the Network tab shows
// its pressed one at once). The other
// pages are built when first shown and decode theirs then: decoding them here too would only
// take processor time from the start on a busy machine. A picture missing here is simply
// decoded when it is first asked for.
constexpr const char* kStartupPictures[] = {
    "band_top",
    "band_page",
    "band_tab",
    "page_network",
    "hand_pointer",
    "tab_status_normal",
    "tab_system_normal",
    "tab_network_normal",
    "tab_network_pressed",
    "button_min_normal",
    "tab_advanced_normal",
    "button_close_normal",
    "button_refresh_normal",
    "button_add_normal",
    "icon_16",
    "icon_32",
    "icon_48",
    "panel_normal",
    "panel_hover",
    "badge_200",
    "badge_500",
    "badge_600",
    "badge_1000",
    "badge_1200",
    "badge_1800",
    "button_modify_normal",
};

PictureStore& Store() {
    static auto* store = [] {
        auto* created = new PictureStore;
        // Released with the application, while the picture machinery still exists.
        qAddPostRoutine([] {
            for (std::thread& each : Store().prefetchers) {
                each.join();
            }
            Store().prefetchers.clear();
            Store().prefetched.clear();
            Store().decoded.clear();
            Store().composed.clear();
            Store().handCursor.reset();
        });
        return created;
    }();
    return *store;
}

}  // namespace

void InitResources() {
    InitZentrivoResources();
}

namespace {

// Decodes the pictures on threads of their own. A promise per picture lets the user-interface
// thread wait for just the one it needs while the threads go on with the next. No thread waits
// for anything but the decoder, so the user-interface thread's waits end.
void StartDecoding(std::span<const char* const> names, int threads) {
    PictureStore& store = Store();
    struct Work {
        std::vector<QString> names;
        std::vector<std::promise<QImage>> promises;
        std::atomic<size_t> next{0};
    };
    auto work = std::make_shared<Work>();
    for (const char* name : names) {
        const QString key = QString::fromLatin1(name);
        if (!store.decoded.contains(key) && store.prefetched.count(key) == 0) {
            work->names.push_back(key);
        }
    }
    if (work->names.empty()) {
        return;
    }
    work->promises.resize(work->names.size());
    for (size_t i = 0; i < work->names.size(); ++i) {
        store.prefetched.emplace(work->names[i], work->promises[i].get_future());
    }
    for (int i = 0; i < threads; ++i) {
        store.prefetchers.emplace_back([work] {
            for (size_t picture = work->next++; picture < work->names.size();
                 picture = work->next++) {
                work->promises[picture].set_value(DecodePng(work->names[picture]));
            }
        });
    }
}

}  // namespace

void PrefetchPictures() {
    static bool started = false;
    if (started) {
        return;
    }
    started = true;
    // Two threads take the pictures in turn, so that the large backgrounds of the skin and of
    // the Network page decode side by side.
    StartDecoding(kStartupPictures, 2);
}

void PrefetchPictures(std::span<const char* const> names) {
    StartDecoding(names, 1);
}

QPixmap LoadPngResource(const QString& name) {
    PictureStore& store = Store();
    const auto found = store.decoded.constFind(name);
    if (found != store.decoded.cend()) {
        return *found;
    }
    QPixmap picture;
    const auto prefetched = store.prefetched.find(name);
    if (prefetched != store.prefetched.end()) {
        // Moved out of the future, so the pixmap takes the decoded pixels without a copy.
        picture = QPixmap::fromImage(prefetched->second.get());
        store.prefetched.erase(prefetched);
    } else {
        picture = QPixmap::fromImage(DecodePng(name));
    }
    store.decoded.insert(name, picture);
    return picture;
}

QPixmap ComposedPicture(const QString& key, const std::function<QPixmap()>& compose) {
    PictureStore& store = Store();
    const auto found = store.composed.constFind(key);
    if (found != store.composed.cend()) {
        return *found;
    }
    return *store.composed.insert(key, compose());
}

QCursor HandCursor() {
    PictureStore& store = Store();
    if (!store.handCursor) {
        const QPixmap pointer = LoadPngResource(QStringLiteral("hand_pointer"));
        store.handCursor =
            pointer.isNull() ? QCursor(Qt::PointingHandCursor) : QCursor(pointer, 5, 0);
    }
    return *store.handCursor;
}

}  // namespace zentrivo
