/*
 * Names or describes a captured exception by rethrowing it and letting the first matching handler
 * answer. The pointer must hold an exception, because rethrowing a null one is undefined.
 */
#include "models/errors.h"

#include <typeinfo>

namespace quillbox {

QString errorTypeName(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const Error& e) {
        return e.typeName();
    } catch (const std::bad_alloc&) {
        // bad_alloc derives from std::exception, so its handler must stay ahead of the general
        // one.
        return QStringLiteral("OutOfMemory");
    } catch (const std::exception& e) {
        return QString::fromLatin1(typeid(e).name());
    } catch (...) {
        return QStringLiteral("UnknownError");
    }
}

QString errorText(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const Error& e) {
        return e.toString();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("Unknown error");
    }
}

} // namespace quillbox
