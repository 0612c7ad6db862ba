// The one line that a Windows operation whose implementation has not been written yet logs, so that a
// caller learns why it got the failure value and nothing is taken for a success.
#pragma once

#include <QDebug>

#define TALVO_WINDOWS_NOT_YET_AVAILABLE() qCritical() << "not available on Windows yet"
