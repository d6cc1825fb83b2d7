// The record grid: an editable grid of typed, key, lookup, denied, button and
// owner-drawn columns.
#pragma once
