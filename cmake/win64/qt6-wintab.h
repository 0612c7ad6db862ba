/* The tablet header that Qt's windows platform plugin includes, for mingw: Wine's wintab.h (copied beside
 * this file as wine-wintab.h by scripts/win64-deps.sh) with the macros it takes from Wine's own Windows
 * headers, which mingw's headers lack. */
#ifndef TALVO_QT6_WINTAB_H
#define TALVO_QT6_WINTAB_H

#include <windows.h>

#ifndef WINELIB_NAME_AW
#ifdef UNICODE
#define WINELIB_NAME_AW(name) name##W
#else
#define WINELIB_NAME_AW(name) name##A
#endif
#endif

#ifndef DECL_WINELIB_TYPE_AW
#define DECL_WINELIB_TYPE_AW(type) typedef WINELIB_NAME_AW(type) type;
#endif

/* the calling convention of the Wintab entry points, which the original header names API */
#ifndef API
#define API WINAPI
#endif

#include "wine-wintab.h"

#endif
