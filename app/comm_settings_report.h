// The operator's line on standard error for a comm.set that is not the plain line it should
// be: what is wrong with it, and what start-up does about it.
#pragma once

#include "core/settings/comm_settings.h"

#include <QString>

// Empty when there is nothing to say.
QString commSettingsProblemText(const CommSettingsRead& read, const QString& file);
