### Vostel Kova: German messages (Deutsch).
### Ids are stable kebab-case names; the English file is the source of every text.
### Keep the variables of the English message, such as { $version }, exactly as they are.
### This translation is a draft and waits for review by a fluent speaker.

## Language picker and settings pages
language-draft-suffix = Entwurf
settings-language-label = Sprache:
settings-language-auto = Automatisch (System)
settings-subtab-vostel = Vostel-Einstellungen
settings-subtab-plugin = Plugin-Einstellungen
settings-nav-interface = Oberfläche
settings-nav-directories = Verzeichnisse & Dateien
settings-nav-system = System
settings-nav-discord = Discord
settings-nav-action-button = Aktionsschaltfläche
settings-heading-interface = Einstellungen der Oberfläche
settings-heading-directories = Einstellungen für Verzeichnisse & Dateien
settings-heading-system = Systemeinstellungen
settings-heading-discord = Discord
settings-heading-action-button = Aktionsschaltfläche
settings-keybind-label = Tastenkürzel zum Öffnen/Schließen:
settings-keybind-listening = Warte auf Taste...
settings-keybind-set = Tastenkürzel festlegen
settings-theme-label = Design:
settings-open-fonts-folder = Schriftarten-Ordner öffnen
settings-opacity-label = Fensterdeckkraft:
settings-dirs-autodetected = (aus dem laufenden Spiel erkannt)
settings-rl-folder-label = Rocket-League-Ordner:
settings-statsapi-ini-label = DefaultStatsAPI.ini:
settings-set-value = Auf { $value } setzen
settings-ini-restart-note = Änderungen an der ini-Datei wirken erst nach einem Neustart von Rocket League.

## Main tabs
tab-console = Konsole
tab-settings = Einstellungen
tab-plugins = Plugins
tab-about = Über

## Common buttons
btn-browse = Durchsuchen
btn-refresh = Aktualisieren
btn-open-folder = Ordner öffnen
btn-ok = OK

## Action button
action-start-rocket-league = Rocket League starten
action-restart-rocket-league = Rocket League neu starten
action-close-rocket-league = Rocket League schließen
action-open-vostel-folder = Vostel-Ordner öffnen
action-open-plugins-folder = Plugin-Ordner öffnen
action-reload-plugins = Plugins neu laden
action-fix-epic-connection = Epic-Verbindung reparieren
action-settings-intro = Wähle die Aktionen, die in jedem Zustand von Rocket League verfügbar sind.
action-settings-hint = Ziehe am Griff :: um die Reihenfolge zu ändern. Die erste markierte Aktion ist die Hauptaktion der Schaltfläche.
action-state-closed = Zustand: Rocket League geschlossen
action-state-open = Zustand: Rocket League geöffnet
action-keep-one = Mindestens eine Aktion muss ausgewählt bleiben.

## Tray menu
tray-show = Anzeigen
tray-hide = Ausblenden
tray-close = Beenden

## File dialog filters
filter-ini-files = INI-Dateien

## Discord
discord-enable = Discord Rich Presence aktivieren
discord-rl-only = Discord RPC nur für Rocket League verwenden
discord-message-label = Nachricht:
discord-game-state = Spielstatus
discord-show-score = Spielstand anzeigen
discord-show-map = Arena anzeigen
discord-show-gamemode = Spielmodus anzeigen
discord-custom = Eigene
discord-custom-hint = Eigene Nachricht
discord-custom-disabled-note = Die eigene Nachricht ist deaktiviert, solange „Spielstatus“ ausgewählt ist.
discord-link-heading = Konto mit dem Vostel-Server verknüpfen
discord-link-instruction = Gib !link auf dem Vostel-Discord-Server ein
discord-link-code = Code:
discord-link-button = Verknüpfen
discord-link-status-ready = Bereit zum Verknüpfen.
discord-link-status-linking = Konto wird verknüpft…
discord-link-status-linked = Konto verknüpft.
discord-link-status-code-required = Gib den Code vom Vostel-Discord-Server ein.
discord-link-status-game-required = Rocket League muss geöffnet sein, bevor ein Konto verknüpft werden kann.
discord-link-status-player-required = Dein Rocket-League-Konto wurde nicht gefunden. Starte Rocket League und versuche es erneut.
discord-link-status-start-failed = Die Anfrage zur Discord-Verknüpfung konnte nicht gestartet werden.
discord-link-status-save-failed = Konto verknüpft, aber Vostel konnte es sich nicht merken.
discord-linked-accounts = Verknüpfte Konten:
discord-presence-playing = Spielt Rocket League
discord-presence-in-game = In Rocket League
discord-presence-main-menu = Hauptmenü
discord-presence-in-match = In einem Match
discord-presence-score = Spielstand: { $score }
discord-button-website = Vostel-Website
discord-button-community = Vostel-Discord

## System settings
system-start-with-windows = Mit Windows starten:
system-suppress-left = Hinweise beim Verlassen unterdrücken:
system-fullscreen-warning = Vollbild-Warnung:
system-allow-draw-focus = Zeichnen bei Fokus auf Vostel erlauben:
system-limit-hotkey = Tastenkürzel auf Vostel/Rocket League beschränken:
system-statsapi-rate = Warnung zur StatsAPI-Rate:

## Console
console-startup-failed = Der Autostart-Eintrag konnte nicht aktualisiert werden: { $error }

## Plugin settings and delete prompt
plugin-settings-none = Keine Plugins mit Einstellungen aktiviert
plugin-settings-go = Zu den Plugins
plugin-delete-prompt-yes = Ja
plugin-delete-prompt-no = Nein
plugin-delete-prompt-delete-plugin = Plugin löschen?
plugin-settings-display-name-configuration = Einstellungen von { $display_name }
plugin-delete-prompt-are-you-sure-you-want-to = Möchtest du { $plugin_name } wirklich löschen?
plugin-windows-window-error-error = Fensterfehler: { $error }

## Updates and change log
update-required-title = Update erforderlich
update-downloading = Wird heruntergeladen & installiert...
update-button = Vostel aktualisieren
changelog-title = Änderungsprotokoll
changelog-heading = Vostel v{ $version }
changelog-added = NEU:
changelog-fixed = BEHOBEN:
changelog-removed = ENTFERNT:

## Launch notices
launch-notice-body = Du musst Rocket League mindestens einmal starten, während Vostel läuft, um diese Funktion zu nutzen.
launch-path-notice-rocket-league = Rocket League

## Required update and start-up options
kova-update-required-banner = Ein erforderliches Update für Vostel Kova ist verfügbar
kova-update-required-heading = Vostel Kova v{ $version } ist erforderlich
kova-update-locked-note = Vostel Kova ist gesperrt, bis das erforderliche Update installiert ist.
kova-system-start-hidden = Versteckt starten:
kova-system-start-hidden-hover = Startet minimiert. Mit dem Tastenkürzel wird das Fenster angezeigt.
kova-system-fullscreen-note = Warnt, wenn das Spiel im Vollbild läuft und Overlays nicht zeichnen können.
kova-system-statsapi-note = Warnt, wenn PacketSendRate nicht 20 ist.
kova-refresh-statsapi = StatsAPI-Werte neu einlesen

## Plugins tab
plugins-install-plugin = Plugin installieren
plugins-delete-plugin = Plugin löschen
plugins-no-plugins-installed-drop-a-plugin = Keine Plugins installiert. Lege einen Plugin-Ordner in plugins/ ab.
plugins-reload = Neu laden

## About tab
about-built-with-help-from-the-community =
    Mit Hilfe der Community entwickelt
    Mara Lindqvist
    Tomás Ferreira
    Kenji Arakawa
    Lena Hofmann
    Samir Haddad
    Ines Duarte
about-vostel-kova = Vostel Kova
about-version-app-version-a-safe-eac-2 =
    Version { $version }

    Ein sicherer, EAC-konformer Mod-Loader für Rocket League.

    https://vostel.invalid

    Mitwirkende: Mara Lindqvist, Tomás Ferreira und die Plugin-Autoren

    Drücke { $hotkey }, um Vostel Kova ein- oder auszublenden.

## Fullscreen notice
fullscreen-notice-rocket-league-is-set-to-fullscreen =
    Rocket League läuft im Vollbild, daher kann das Overlay nicht darüber zeichnen.
    Stelle in den Videoeinstellungen des Spiels „Randlos“ oder „Fenster“ ein.

## Plugin catalogue
vostel-install-back = < Zurück
vostel-install-fetching-plugins = Plugins werden geladen...
vostel-install-disable = Deaktivieren
vostel-install-install = Installieren
vostel-install-enable = Aktivieren
vostel-install-installing = Wird installiert...
vostel-install-next = Weiter >
vostel-install-prev = < Vorherige
vostel-install-by-author = von { $author }

## Stats API notice
statsapi-notice-statsapi-configuration = StatsAPI-Konfiguration

## Install dialog
install-modal-install-from-vostel = ☁
install-modal-install-from-zip = 📁
install-modal-plugin-archive = Plugin-Archiv
install-modal-search-plugins = Plugins suchen
install-modal-page-install-modal-of-total-pages = Seite { $page } von { $total_pages }

## Epic connection repair
epic-connection-rocket-league-must-close-to-repair = Rocket League muss geschlossen werden, um die Epic-Verbindung zu reparieren. Jetzt schließen?
epic-connection-epic-connection-repaired = Epic-Verbindung repariert
epic-connection-could-not-repair-the-epic-connection = Die Epic-Verbindung konnte nicht repariert werden: { $error }

## Overlay order
overlay-order-drag-to-reorder-the-top-one = Zum Umsortieren ziehen. Das oberste Overlay wird über die darunterliegenden gezeichnet.
overlay-order-overlay-order-rows-layers = Overlay-Reihenfolge ({ $rows } Ebenen)

## Notices
notices-don-t-show-again = Nicht mehr anzeigen
notices-no-game-data-reaches-plugins-until = Bis das behoben ist, erhalten Plugins keine Spieldaten.
notices-set-packetsendrate-to-20 = PacketSendRate auf 20 setzen
notices-later = Später
notices-fullscreen-warning = Vollbild-Warnung

## Console input and commands
render-enter-system-command = Systembefehl eingeben...
execute-command-rocket-league-is-not-running = Rocket League läuft nicht.
execute-command-can-t-read-the-match-the = Das Match kann nicht gelesen werden, die Stats-API antwortet nicht.
execute-command-not-in-a-game = Nicht in einem Spiel.
execute-command-unknown = Unbekannt

## Catalogue responses
handle-messages-plugin-catalog-returned-an-invalid-respo = Der Plugin-Katalog hat eine ungültige Antwort geliefert.
