### Vostel Kova: Italian messages (Italiano).
### Ids are stable kebab-case names; the English file is the source of every text.
### Keep the variables of the English message, such as { $version }, exactly as they are.
### This translation is a draft and waits for review by a fluent speaker.
### The account-link texts are not translated yet and show in English.

## Language picker and settings pages
language-draft-suffix = bozza
settings-language-label = Lingua:
settings-language-auto = Automatica (sistema)
settings-subtab-vostel = Impostazioni di Vostel
settings-subtab-plugin = Impostazioni dei plugin
settings-nav-interface = Interfaccia
settings-nav-directories = Cartelle e file
settings-nav-system = Sistema
settings-nav-discord = Discord
settings-nav-action-button = Pulsante azione
settings-heading-interface = Configurazione dell'interfaccia
settings-heading-directories = Configurazione di cartelle e file
settings-heading-system = Configurazione del sistema
settings-heading-discord = Discord
settings-heading-action-button = Pulsante azione
settings-keybind-label = Scorciatoia apri/chiudi:
settings-keybind-listening = In ascolto...
settings-keybind-set = Imposta scorciatoia
settings-theme-label = Tema:
settings-open-fonts-folder = Apri cartella dei font
settings-opacity-label = Opacità della finestra:
settings-dirs-autodetected = (rilevato dal gioco in esecuzione)
settings-rl-folder-label = Cartella di Rocket League:
settings-statsapi-ini-label = DefaultStatsAPI.ini:
settings-set-value = Imposta a { $value }
settings-ini-restart-note = Le modifiche all'ini si applicano dopo il riavvio di Rocket League.

## Main tabs
tab-console = Console
tab-settings = Impostazioni
tab-plugins = Plugin
tab-about = Informazioni

## Common buttons
btn-browse = Sfoglia
btn-refresh = Aggiorna
btn-open-folder = Apri cartella
btn-ok = OK

## Action button
action-start-rocket-league = Avvia Rocket League
action-restart-rocket-league = Riavvia Rocket League
action-close-rocket-league = Chiudi Rocket League
action-open-vostel-folder = Apri cartella di Vostel
action-open-plugins-folder = Apri cartella dei plugin
action-reload-plugins = Ricarica plugin
action-fix-epic-connection = Ripara connessione Epic
action-settings-intro = Scegli le azioni disponibili per ogni stato di Rocket League.
action-settings-hint = Trascina la maniglia :: per riordinare. La prima azione selezionata è l'azione principale del pulsante.
action-state-closed = Stato: Rocket League chiuso
action-state-open = Stato: Rocket League aperto
action-keep-one = Deve restare selezionata almeno un'azione.

## Tray menu
tray-show = Mostra
tray-hide = Nascondi
tray-close = Chiudi

## File dialog filters
filter-ini-files = File INI

## Discord
discord-enable = Attiva Discord Rich Presence
discord-rl-only = Limita Discord RPC solo a Rocket League
discord-message-label = Messaggio:
discord-game-state = Stato del gioco
discord-show-score = Mostra punteggio
discord-show-map = Mostra mappa
discord-show-gamemode = Mostra modalità di gioco
discord-custom = Personalizzato
discord-custom-hint = Messaggio personalizzato
discord-custom-disabled-note = Il messaggio personalizzato è disattivato mentre è selezionato «Stato del gioco».
discord-presence-playing = Gioca a Rocket League
discord-presence-in-game = In Rocket League
discord-presence-main-menu = Menu principale
discord-presence-in-match = In una partita
discord-presence-score = Punteggio: { $score }
discord-button-website = Sito di Vostel
discord-button-community = Discord di Vostel

## System settings
system-start-with-windows = Avvia con Windows:
system-suppress-left = Nascondi avvisi di abbandono:
system-fullscreen-warning = Avviso schermo intero:
system-allow-draw-focus = Consenti disegno con Vostel in primo piano:
system-limit-hotkey = Limita la scorciatoia a Vostel/Rocket League:
system-statsapi-rate = Avviso frequenza StatsAPI:

## Console
console-startup-failed = Impossibile aggiornare la voce di avvio: { $error }

## Plugin settings and delete prompt
plugin-settings-none = Nessun plugin con impostazioni attivo
plugin-settings-go = Vai ai plugin
plugin-delete-prompt-yes = Sì
plugin-delete-prompt-no = No
plugin-delete-prompt-delete-plugin = Eliminare il plugin?
plugin-settings-display-name-configuration = Configurazione di { $display_name }
plugin-delete-prompt-are-you-sure-you-want-to = Vuoi davvero eliminare { $plugin_name }?
plugin-windows-window-error-error = errore della finestra: { $error }

## Updates and change log
update-required-title = Aggiornamento necessario
update-downloading = Download e installazione in corso...
update-button = Aggiorna Vostel
changelog-title = Registro delle modifiche
changelog-heading = Vostel v{ $version }
changelog-added = AGGIUNTO:
changelog-fixed = CORRETTO:
changelog-removed = RIMOSSO:

## Launch notices
launch-notice-body = Devi avviare Rocket League almeno una volta con Vostel in esecuzione per usare questa funzione.
launch-path-notice-rocket-league = Rocket League

## Required update and start-up options
kova-update-required-banner = È disponibile un aggiornamento obbligatorio di Vostel Kova
kova-update-required-heading = È richiesto Vostel Kova v{ $version }
kova-update-locked-note = Vostel Kova è bloccato finché non viene installato l'aggiornamento obbligatorio.
kova-system-start-hidden = Avvia nascosto:
kova-system-start-hidden-hover = Si avvia ridotto a icona. Usa la scorciatoia per mostrarlo.
kova-system-fullscreen-note = Avvisa quando il gioco è a schermo intero e gli overlay non possono disegnare.
kova-system-statsapi-note = Avvisa quando PacketSendRate non è 20.
kova-refresh-statsapi = Rileggi i valori di StatsAPI

## Plugins tab
plugins-install-plugin = Installa plugin
plugins-delete-plugin = Elimina plugin
plugins-no-plugins-installed-drop-a-plugin = Nessun plugin installato. Copia la cartella di un plugin in plugins/.
plugins-reload = Ricarica

## About tab
about-built-with-help-from-the-community =
    Realizzato con l'aiuto della community
    Mara Lindqvist
    Tomás Ferreira
    Kenji Arakawa
    Lena Hofmann
    Samir Haddad
    Ines Duarte
about-vostel-kova = Vostel Kova
about-version-app-version-a-safe-eac-2 =
    Versione { $version }

    Un mod loader sicuro e conforme a EAC per Rocket League.

    https://vostel.invalid

    Crediti: Mara Lindqvist, Tomás Ferreira e gli autori dei plugin

    Premi { $hotkey } per mostrare o nascondere Vostel Kova.

## Fullscreen notice
fullscreen-notice-rocket-league-is-set-to-fullscreen =
    Rocket League è a schermo intero, quindi l'overlay non verrà disegnato sopra.
    Imposta le opzioni video del gioco su Senza bordi o Finestra.

## Plugin catalogue
vostel-install-back = < Indietro
vostel-install-fetching-plugins = Recupero dei plugin...
vostel-install-disable = Disattiva
vostel-install-install = Installa
vostel-install-enable = Attiva
vostel-install-installing = Installazione...
vostel-install-next = Avanti >
vostel-install-prev = < Precedente
vostel-install-by-author = di { $author }

## Stats API notice
statsapi-notice-statsapi-configuration = Configurazione di StatsAPI

## Install dialog
install-modal-install-from-vostel = ☁
install-modal-install-from-zip = 📁
install-modal-plugin-archive = Archivio del plugin
install-modal-search-plugins = Cerca plugin
install-modal-page-install-modal-of-total-pages = Pagina { $page } di { $total_pages }

## Epic connection repair
epic-connection-rocket-league-must-close-to-repair = Rocket League deve essere chiuso per riparare la connessione Epic. Chiuderlo ora?
epic-connection-epic-connection-repaired = Connessione Epic riparata
epic-connection-could-not-repair-the-epic-connection = Impossibile riparare la connessione Epic: { $error }

## Overlay order
overlay-order-drag-to-reorder-the-top-one = Trascina per riordinare. Quello in alto viene disegnato sopra quelli sotto.
overlay-order-overlay-order-rows-layers = Ordine degli overlay ({ $rows } livelli)

## Notices
notices-don-t-show-again = Non mostrare più
notices-no-game-data-reaches-plugins-until = Nessun dato di gioco arriva ai plugin finché non viene risolto.
notices-set-packetsendrate-to-20 = Imposta PacketSendRate a 20
notices-later = Più tardi
notices-fullscreen-warning = Avviso schermo intero

## Console input and commands
render-enter-system-command = Inserisci un comando di sistema...
execute-command-rocket-league-is-not-running = Rocket League non è in esecuzione.
execute-command-can-t-read-the-match-the = Impossibile leggere la partita, l'API delle statistiche non risponde.
execute-command-not-in-a-game = Non sei in una partita.
execute-command-unknown = Sconosciuto

## Catalogue responses
handle-messages-plugin-catalog-returned-an-invalid-respo = Il catalogo dei plugin ha restituito una risposta non valida.
