/*
 * Gives the logging category used by the HeldRecordLoad template its single definition.
 */
#include "ui/pages/held_record_load.h"

Q_LOGGING_CATEGORY(lcHeldRecordLoad, "qorb.ui.record_load")
