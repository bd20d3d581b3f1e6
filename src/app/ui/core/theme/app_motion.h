#pragma once

class QWidget;

namespace quillbox {

// Every animation's duration goes through `AppMotion::of`: the duration as given, or zero
// when reduced motion is asked for (by the desktop, see SystemMotion; by the setting; or by
// QUILLBOX_REDUCE_MOTION=1 in the environment).
class AppMotion {
public:
    static constexpr int hoverMs = 200; // hover and press changes
    static constexpr int fadeMs = 700;  // screen and section fades, theme changes
    static constexpr int paneMs = 200;  // detail-pane fades, bar changes

    static int of(const QWidget* context, int durationMs);
    static bool reduced();
    // The user's setting; the environment variable wins when it asks for reduced motion.
    static void setReduceMotion(bool reduce);
    static bool reduceMotionSetting();
    // The desktop's choice: animations turned off there.
    static void setSystemReducesMotion(bool reduce);
};

} // namespace quillbox
