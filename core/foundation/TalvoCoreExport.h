// Symbol visibility of the talvo-core library.
#pragma once

#include <QtGlobal>

#if defined(BUILD_TALVO_CORE)
#define TALVO_CORE_EXPORT Q_DECL_EXPORT
#else
#define TALVO_CORE_EXPORT Q_DECL_IMPORT
#endif
