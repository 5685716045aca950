#pragma once

// Removes what an earlier run that was killed or left in the middle of its work kept on disk:
// partial video downloads and unfinished photo copies. Called once as the program starts;
// a folder that cannot be had is skipped.
void sweepLeftoversOfEarlierRuns();
