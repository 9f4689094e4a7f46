// The page dialogs a document manager runs over its host window: page settings (size), grid,
// page transition and page background.
#pragma once

#include "dialogs/KSABackgroundDialog.h"
#include "dialogs/KSAGridSettingsDlg.h"
#include "dialogs/KSAPageSetupDialog.h"
#include "dialogs/KSAPageTransitionDlg.h"
