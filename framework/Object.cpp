/*
 * Answers run-time type questions by following a linked chain of static CRuntimeClass records, one
 * per class, up to CObject, whose null base ends the walk.
 */
#include "Object.h"

#include <cstdint>
#include <cstdio>

bool CRuntimeClass::IsDerivedFrom(const CRuntimeClass* pBaseClass) const
{
    for (const CRuntimeClass* pClass = this; pClass != nullptr; pClass = pClass->m_pBaseClass) {
        // Classes are matched by the record's address, not by name; a class counts as derived from
        // itself.
        if (pClass == pBaseClass)
            return true;
    }
    return false;
}

CDumpContext& CDumpContext::operator<<(const char* psz)
{
    m_stream << psz;
    return *this;
}

CDumpContext& CDumpContext::operator<<(DWORD dw)
{
    m_stream << static_cast<unsigned long>(dw);
    return *this;
}

CDumpContext& CDumpContext::operator<<(const void* pv)
{
    // Room for the "$", two digits a byte and the terminating zero: 18 characters with 8-byte
    // pointers.
    char szPointer[2 + 2 * sizeof(void*)];
    std::snprintf(szPointer, sizeof szPointer, "$%lX",
                  static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(pv)));
    m_stream << szPointer;
    return *this;
}

const CRuntimeClass CObject::classCObject = {"CObject", nullptr};

const CRuntimeClass* CObject::GetRuntimeClass() const { return &classCObject; }

void CObject::Dump(CDumpContext& dc) const
{
    dc << "a " << GetRuntimeClass()->m_lpszClassName << " at " << static_cast<const void*>(this) << "\n";
}

bool CObject::IsKindOf(const CRuntimeClass* pClass) const { return GetRuntimeClass()->IsDerivedFrom(pClass); }

IMPLEMENT_DYNAMIC(CException, CObject)

BOOL CException::GetErrorMessage(char* lpszError, UINT nMaxError, UINT* pnHelpContext) const
{
    // Both outputs are optional, and a buffer of size 0 is not touched.
    if (pnHelpContext != nullptr)
        *pnHelpContext = 0;
    if (lpszError != nullptr && nMaxError > 0)
        lpszError[0] = '\0';
    return FALSE;
}
