#pragma once

// Marks a literal as a translation key that is looked up later, away from its tr() call
// (tables of labels, names kept for a later lookup); it expands to the literal itself.
#define QORB_TR_KEY(key) key
