/*
 * Ties COM initialisation to an object's life, which must begin and end on the same thread.
 */
#include "com_apartment.h"

#include <objbase.h>

namespace quillbox::win {

ComApartment::ComApartment()
    : m_result(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE)) {}

ComApartment::~ComApartment() {
    if (ok())
        ::CoUninitialize();
}

} // namespace quillbox::win
