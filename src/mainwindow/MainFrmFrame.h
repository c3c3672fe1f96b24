// Pieces of the main window's frame code that stand on their own: the row
// height rule of the bookmark tree and the keyword list, and the two outside
// facts the tray code asks for (the command line and whether the desktop has
// a notification area), which tests can set.
#pragma once

#include <QStringList>
#include <optional>

// Pixel height of a font of pointSize points at dpi dots per inch, rounded to
// the nearest pixel (halves away from zero).
int FontPixelHeight(int pointSize, int dpi);

// Default row height of a list whose font is pixelHeight pixels high:
// pixelHeight + pixelHeight * share (rounded, halves to the even neighbour)
// + 2, and at least minimum.
int DefaultRowHeight(int pixelHeight, double share, int minimum);

// The command line the start-up check reads: QCoreApplication::arguments(),
// or the list set here (std::nullopt goes back to the real one).
QStringList StartupArguments();
void SetStartupArguments(const std::optional<QStringList> &arguments);

// Whether the desktop has a notification area to minimise the window into:
// QSystemTrayIcon::isSystemTrayAvailable(), or the answer set here.
bool TrayAvailable();
void SetTrayAvailable(const std::optional<bool> &available);
