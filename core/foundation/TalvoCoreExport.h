// Symbol visibility of the talvo-core library.
#pragma once

#include <QtGlobal>

#if defined(BUILD_TALVO_CORE)
#define TALVO_CORE_EXPORT Q_DECL_EXPORT
#else
#define TALVO_CORE_EXPORT Q_DECL_IMPORT
#endif

// Declares an instantiation of a template that the library provides, so that other modules take it from
// there instead of instantiating it again. On Windows the library's DLL exports no inline member of it:
// there each module instantiates its own.
#if defined(Q_OS_WIN)
#define TALVO_CORE_EXTERN_TEMPLATE(instantiation)
#else
#define TALVO_CORE_EXTERN_TEMPLATE(instantiation) extern template instantiation;
#endif
