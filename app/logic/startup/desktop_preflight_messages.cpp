/*
 * Keeps the prompt texts of the display check in one table and hands out references into it. Both
 * lookups go through the same static array, which is built on first use and lives until the
 * program exits, so a caller may hold on to the reference it gets. Nothing changes the entries
 * after they are built. The hash goes with the equality that the header defaults.
 */
#include "logic/startup/desktop_preflight_messages.h"

#include <array>

namespace {

// A static inside a function is built once, on the first call, even when several threads call it
// together. It therefore does not depend on the order in which other static objects are set up.
const std::array<DesktopPreflightMessages, 5> &table()
{
    // Values go to the struct members by position: locale code, title, mismatch body, unverified
    // body, retry body, then the continue, exit and retry labels. All are strings, so two swapped
    // texts still compile. The array size must match the number of entries: a size too large
    // leaves a blank entry that an empty locale code would match.
    static const std::array<DesktopPreflightMessages, 5> entries = {{
        {QStringLiteral("en_US"), QStringLiteral("Display size check"),
         QStringLiteral("The application window does not fit within the available display area. Continue anyway "
                        "or exit the application?"),
         QStringLiteral("The application could not verify that the window fits within the available display area. "
                        "Continue anyway or exit the application?"),
         QStringLiteral("The application could not complete its desktop startup checks. Retry to try again."),
         QStringLiteral("Continue"), QStringLiteral("Exit"), QStringLiteral("Retry")},
        {QStringLiteral("es_ES"), QStringLiteral("Comprobación del tamaño de pantalla"),
         QStringLiteral("La ventana de la aplicación no cabe en el área disponible de la pantalla. ¿Desea continuar "
                        "o salir de la aplicación?"),
         QStringLiteral("No se pudo verificar que la ventana quepa en el área disponible de la pantalla. ¿Desea "
                        "continuar o salir de la aplicación?"),
         QStringLiteral("No se pudieron completar las comprobaciones de inicio de la aplicación. Reintente para "
                        "volver a intentarlo."),
         QStringLiteral("Continuar"), QStringLiteral("Salir"), QStringLiteral("Reintentar")},
        {QStringLiteral("de_DE"), QStringLiteral("Prüfung der Bildschirmgröße"),
         QStringLiteral("Das Anwendungsfenster passt nicht in den verfügbaren Anzeigebereich. Möchten Sie "
                        "fortfahren oder die Anwendung beenden?"),
         QStringLiteral("Es konnte nicht überprüft werden, ob das Anwendungsfenster in den verfügbaren "
                        "Anzeigebereich passt. Möchten Sie fortfahren oder die Anwendung beenden?"),
         QStringLiteral("Die Startprüfungen der Anwendung konnten nicht abgeschlossen werden. Versuchen Sie es "
                        "erneut."),
         QStringLiteral("Fortfahren"), QStringLiteral("Beenden"), QStringLiteral("Erneut versuchen")},
        {QStringLiteral("fr_FR"), QStringLiteral("Vérification de la taille de l’écran"),
         QStringLiteral("La fenêtre de l’application ne tient pas dans la zone d’affichage disponible. Voulez-vous "
                        "continuer ou quitter l’application ?"),
         QStringLiteral("Impossible de vérifier que la fenêtre tient dans la zone d’affichage disponible. "
                        "Voulez-vous continuer ou quitter l’application ?"),
         QStringLiteral("Les vérifications de démarrage de l’application n’ont pas pu aboutir. Réessayez."),
         QStringLiteral("Continuer"), QStringLiteral("Quitter"), QStringLiteral("Réessayer")},
        {QStringLiteral("it_IT"), QStringLiteral("Verifica delle dimensioni dello schermo"),
         QStringLiteral("La finestra dell’applicazione non rientra nell’area di visualizzazione disponibile. Vuoi "
                        "continuare o uscire dall’applicazione?"),
         QStringLiteral("Non è stato possibile verificare che la finestra rientri nell’area di visualizzazione "
                        "disponibile. Vuoi continuare o uscire dall’applicazione?"),
         QStringLiteral("Impossibile completare i controlli di avvio dell’applicazione. Riprova."),
         QStringLiteral("Continua"), QStringLiteral("Esci"), QStringLiteral("Riprova")},
    }};
    return entries;
}

} // namespace

const DesktopPreflightMessages &DesktopPreflightMessages::english()
{
    // Relies on en_US staying the first entry of the table; reordering the entries would change
    // the fallback language.
    return table()[0];
}

const DesktopPreflightMessages &DesktopPreflightMessages::forLocale(const QString &localeCode)
{
    for (const auto &entry : table()) {
        // The whole code is compared, including case. "de_DE" finds the German entry, while "de",
        // "de_AT" or "de-DE" fall through to English.
        if (entry.localeCode == localeCode)
            return entry;
    }
    return english();
}

size_t qHash(const DesktopPreflightMessages &m, size_t seed)
{
    // Equal messages must hash alike, so only fields that equality compares belong here. A new
    // field joins the defaulted equality by itself but has to be added to this list by hand.
    return qHashMulti(seed, m.localeCode, m.title, m.mismatchBody, m.unverifiedBody, m.startupRetryBody,
                      m.continueLabel, m.exitLabel, m.retryLabel);
}
