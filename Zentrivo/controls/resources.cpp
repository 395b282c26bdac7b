#include "resources.h"

#include <QCoreApplication>
#include <QHash>
#include <QImage>
#include <QtGlobal>

#include <array>
#include <future>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <thread>

static void InitZentrivoResources() {
    // Q_INIT_RESOURCE must be used outside any namespace.
    Q_INIT_RESOURCE(zentrivo);
}

namespace zentrivo {

namespace {

QString ResourcePath(const QString& name) {
    return QStringLiteral(":/res/") + name + QStringLiteral(".png");
}

// The windows reuse a few pictures many times — every device panel the same background and
// badges, every button the same pointer — and decoding them at each use was most of the
// start-up time. So each picture is decoded once and kept; a QPixmap is a shared handle.
struct PictureStore {
    QHash<QString, QPixmap> decoded;
    // Pictures the prefetch thread decodes, by name; taken out once turned into a pixmap.
    std::map<QString, std::shared_future<QImage>> prefetched;
    std::optional<QCursor> handCursor;
    std::thread prefetcher;
};

// The pictures the main window and its pages ask for while they are built, in that order. A
// picture missing here is simply decoded when it is first asked for.
constexpr const char* kStartupPictures[] = {
    "band_top",
    "band_tab",
    "band_page",
    "hand_pointer",
    "tab_status_normal",
    "tab_status_pressed",
    "tab_status_hover",
    "tab_system_normal",
    "tab_system_pressed",
    "tab_system_hover",
    "tab_network_normal",
    "tab_network_pressed",
    "tab_network_hover",
    "button_min_normal",
    "button_min_pressed",
    "button_min_hover",
    "tab_advanced_normal",
    "tab_advanced_pressed",
    "tab_advanced_hover",
    "button_close_normal",
    "button_close_pressed",
    "button_close_hover",
    "page_status",
    "button_apply_normal",
    "button_apply_pressed",
    "button_apply_hover",
    "button_refresh_normal",
    "button_refresh_pressed",
    "button_refresh_hover",
    "page_network",
    "button_add_normal",
    "button_add_pressed",
    "button_add_hover",
    "panel_normal",
    "panel_hover",
    "badge_200",
    "badge_500",
    "badge_600",
    "badge_1000",
    "badge_1200",
    "badge_1800",
    "button_modify_normal",
    "button_modify_pressed",
    "button_modify_hover",
    "page_qos",
    "button_save_normal",
    "button_save_pressed",
    "button_save_hover",
    "page_system",
    "button_upgrade_normal",
    "button_upgrade_pressed",
    "button_upgrade_hover",
    "button_restore_all_normal",
    "button_restore_all_pressed",
    "button_restore_all_hover",
    "button_restore_local_normal",
    "button_restore_local_pressed",
    "button_restore_local_hover",
    "button_set_all_normal",
    "button_set_all_pressed",
    "button_set_all_hover",
    "icon_32",
    "icon_16",
    "icon_48",
};

PictureStore& Store() {
    static auto* store = [] {
        auto* created = new PictureStore;
        // Released with the application, while the picture machinery still exists.
        qAddPostRoutine([] {
            if (Store().prefetcher.joinable()) {
                Store().prefetcher.join();
            }
            Store().prefetched.clear();
            Store().decoded.clear();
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

void PrefetchPictures() {
    PictureStore& store = Store();
    if (store.prefetcher.joinable()) {
        return;
    }
    // One thread decodes them in turn; a promise per picture lets the user-interface thread
    // wait for just the one it needs while the thread goes on with the next.
    constexpr size_t kCount = std::size(kStartupPictures);
    auto promises = std::make_shared<std::array<std::promise<QImage>, kCount>>();
    for (size_t i = 0; i < kCount; ++i) {
        store.prefetched.emplace(QString::fromLatin1(kStartupPictures[i]),
                                 (*promises)[i].get_future().share());
    }
    store.prefetcher = std::thread([promises] {
        for (size_t i = 0; i < kCount; ++i) {
            (*promises)[i].set_value(
                QImage(ResourcePath(QString::fromLatin1(kStartupPictures[i])), "PNG"));
        }
    });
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
        picture = QPixmap::fromImage(prefetched->second.get());
        store.prefetched.erase(prefetched);
    } else {
        picture = QPixmap(ResourcePath(name), "PNG");
    }
    store.decoded.insert(name, picture);
    return picture;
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
