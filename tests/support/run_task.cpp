/*
 * Gives the text of a caught exception for test messages, empty for none.
 */
#include "support/run_task.h"

#include "models/errors.h"

namespace quillbox::test {

QString messageOf(const std::exception_ptr& error) {
    if (!error)
        return {};
    return errorText(error);
}

} // namespace quillbox::test
