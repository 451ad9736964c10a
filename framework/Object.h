// Run-time class information, diagnostic dumps and the exception base: the
// small part of the application framework that the Qt-free layers (the port
// layer above all) build on.
//
// Every class that names itself at run time declares DECLARE_DYNAMIC in its
// body and IMPLEMENT_DYNAMIC(Class, Base) in one source file; GetRuntimeClass
// then answers its name, and IsKindOf walks the chain of base classes.
// Exceptions derive from CException and are thrown by value and caught by
// reference, so nothing is ever deleted by hand.
#pragma once

#include "Types.h"

#include <ostream>

struct CRuntimeClass {
    const char* m_lpszClassName;
    const CRuntimeClass* m_pBaseClass;

    bool IsDerivedFrom(const CRuntimeClass* pBaseClass) const;
};

// Destination of Dump: writes strings, unsigned numbers in decimal and
// pointers in the framework's "$" upper-case hexadecimal form.
class CDumpContext {
public:
    explicit CDumpContext(std::ostream& stream) : m_stream(stream) {}

    CDumpContext& operator<<(const char* psz);
    CDumpContext& operator<<(DWORD dw);
    CDumpContext& operator<<(const void* pv);

private:
    std::ostream& m_stream;
};

#define DECLARE_DYNAMIC(ClassName)               \
public:                                          \
    static const CRuntimeClass class##ClassName; \
    const CRuntimeClass* GetRuntimeClass() const override;

#define IMPLEMENT_DYNAMIC(ClassName, BaseClassName)                                                       \
    const CRuntimeClass ClassName::class##ClassName = {#ClassName, &BaseClassName::class##BaseClassName}; \
    const CRuntimeClass* ClassName::GetRuntimeClass() const { return &class##ClassName; }

#define RUNTIME_CLASS(ClassName) (&ClassName::class##ClassName)

class CObject {
public:
    static const CRuntimeClass classCObject;

    virtual ~CObject() = default;
    virtual const CRuntimeClass* GetRuntimeClass() const;
    // Writes "a <class name> at $<address>\n".
    virtual void Dump(CDumpContext& dc) const;

    bool IsKindOf(const CRuntimeClass* pClass) const;
};

class CException : public CObject {
    DECLARE_DYNAMIC(CException)

public:
    // The text for the user. The default has none: false and an empty text.
    virtual BOOL GetErrorMessage(char* lpszError, UINT nMaxError, UINT* pnHelpContext = nullptr) const;
};
