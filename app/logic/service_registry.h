/*
 * Gives other code typed access to the shared managers without pulling in their headers: the
 * classes are only forward declared, and the getters return references. registerSingletons must
 * have run before a getter is called, because _get looks the type up in the locator which that
 * function fills. Code that uses a manager's members has to include that manager's own header.
 */
#pragma once

#include "platform/service_locator.h"

#include <QString>

class ActivityTracker;
class AppManager;
class DesktopUpdateManager;
class DeviceManager;
class FirebaseManager;
class OdooManager;
class OdooOrderCustomerStatusManager;
class OdooOrderManager;
class OdooProductCategoryManager;
class OdooProductManager;
class OrderStepMediaManager;
class OrderStepMediaRetakeManager;
class OrderProcessFileUploadManager;
class OrderRetakeManager;
class OrderWizardManager;
class StepMediaTransfers;
class RmaManager;
class SecureCredentialsStore;
class SettingsManager;

// Fills the process-wide registry with the long-lived managers, in registration order.
void registerSingletons(const QString &managedUploadFolder);

// Also serves registered types that have no getter of their own, such as ManagedUploadFileStore,
// which the upload manager's factory fetches through this template.
template<typename T>
T &_get()
{
    return qorb::ServiceLocator::instance().get<T>();
}

// Typed getters; each instance is created on first use.
AppManager &app();
DeviceManager &deviceManager();
ActivityTracker &activityTracker();
DesktopUpdateManager &desktopUpdateManager();
SettingsManager &settings();
SecureCredentialsStore &credentialsStore();
FirebaseManager &firebase();
OdooManager &odoo();
OdooProductCategoryManager &productCategoryManager();
OdooProductManager &productManager();
OdooOrderManager &orderManager();
OdooOrderCustomerStatusManager &customerStatus();
OrderWizardManager &orderWizard();
StepMediaTransfers &stepMediaTransfers();
OrderStepMediaManager &orderStepMediaManager();
OrderStepMediaRetakeManager &orderStepMediaRetakeManager();
OrderProcessFileUploadManager &orderProcessFileUploadManager();
OrderRetakeManager &retakeManager();
RmaManager &rmaManager();
