// The program's pictures are compiled in as Qt resources under ":/res/".
#pragma once

#include <QCursor>
#include <QPixmap>
#include <QString>

#include <functional>
#include <span>

namespace zentrivo {

// Registers the compiled-in resources; the program and every test call it once at start.
void InitResources();

// Starts decoding, on threads of their own, the pictures the window needs up to its first paint
// and just after it, so that the user-interface thread finds them ready instead of decoding them
// one by one. Call once, after InitResources and before the first LoadPngResource.
void PrefetchPictures();
// The same for the pictures of a window about to be built (a dialog that its page may open):
// one thread decodes those not decoded or asked for already. User-interface thread only.
void PrefetchPictures(std::span<const char* const> names);

// The picture res/<name>.png, or a null pixmap when there is none. Each picture is decoded once
// and shared. User-interface thread only, like QPixmap.
QPixmap LoadPngResource(const QString& name);

// A picture composed from others (a page's face, a panel's background with its badge), made by
// compose the first time key is asked for and shared from then on. User-interface thread only.
QPixmap ComposedPicture(const QString& key, const std::function<QPixmap()>& compose);

// The hand pointer (32 x 32, hot spot at 5, 0); one cursor shared by every button.
QCursor HandCursor();

}  // namespace zentrivo
