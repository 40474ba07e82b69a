#pragma once

// Leaves a picture of a window for a person to look at: the widget's own rendering as
// $NORVI_ARTEFACTS/<test program>/<name>.png (by default the build folder's artefacts/), and on a real
// display (the tests under Xvfb) the whole screen beside it as <name>-screen.png, which shows what only the
// window system draws: tray balloons, window stacking. tools/test.sh lists them all in artefacts/index.html.

#include "guitestkit_global.h"

#include <QStringList>

class QWidget;

namespace ScreenShots {

// The folder of the running test program's pictures, made when missing.
GUITESTKIT_EXPORT QString folder();

// The paths written; the test fails when a picture cannot be written.
GUITESTKIT_EXPORT QStringList save(QWidget* widget, const QString& name);

} // namespace ScreenShots
