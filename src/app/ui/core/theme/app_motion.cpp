/*
 * Combines two process-wide atomic flags and an environment variable on each query, and any one of
 * them turns a requested duration into zero.
 */
#include "ui/core/theme/app_motion.h"

#include <QtGlobal>
#include <atomic>

namespace quillbox {

namespace {
std::atomic<bool> g_reduceMotion{false};
std::atomic<bool> g_systemReducesMotion{false};
} // namespace

int AppMotion::of(const QWidget*, int durationMs) {
    return reduced() ? 0 : durationMs;
}

bool AppMotion::reduced() {
    // Unset or non-numeric text reads as 0, so the variable can ask for reduced motion but never
    // cancels a flag.
    return g_reduceMotion.load() || g_systemReducesMotion.load() ||
           qEnvironmentVariableIntValue("QUILLBOX_REDUCE_MOTION") == 1;
}

void AppMotion::setReduceMotion(bool reduce) {
    g_reduceMotion.store(reduce);
}

bool AppMotion::reduceMotionSetting() {
    return g_reduceMotion.load();
}

void AppMotion::setSystemReducesMotion(bool reduce) {
    g_systemReducesMotion.store(reduce);
}

} // namespace quillbox
