/*
 * Gives each manager a log category in which debug and info messages are off by default.
 */
#include "logic/odoo/base_odoo_manager.h"

BaseOdooManager::BaseOdooManager(const char *logCategory, QObject *parent)
    : QObject(parent), _log(logCategory, QtWarningMsg)
{
}
