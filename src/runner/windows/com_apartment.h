#pragma once

#include <windows.h>

namespace quillbox::win {

// COM for the calling thread as a single-threaded apartment, for the life of this object.
// Uninitialised again only when this object's call succeeded (S_OK or S_FALSE).
class ComApartment {
public:
    ComApartment();
    ~ComApartment();
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;

    HRESULT result() const { return m_result; }
    bool ok() const { return SUCCEEDED(m_result); }

private:
    HRESULT m_result;
};

} // namespace quillbox::win
