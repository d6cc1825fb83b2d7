// The question asked when a downloaded file would take the name of one already there.
#pragma once

#include <functional>

class QWidget;

namespace kv {

// The duplicate-file question of downloads ("Duplicate file found ..."): mode is the
// remembered choice (0 ask, 1 overwrite, 2 rename); with it not 0 the answer is given
// at once. Otherwise the dialog asks; Overwrite gives 1, Rename 2, anything else 0, and
// with "Don't ask me again" checked the answer is remembered in mode.
int AskOverwrite(int& mode, QWidget* parent = nullptr);
// The question itself, shown without a person (tests): the answer the dialog gives
// and whether "Don't ask me again" was checked.
using TOverwriteHook = std::function<int(bool& dontAskAgain)>;
void SetOverwriteHook(TOverwriteHook hook);

}  // namespace kv
