### Vostel Kova: English messages.
### Ids are stable kebab-case names; the English file is the source of every text.
### Keep the variables of the English message, such as { $version }, exactly as they are.

## Language picker and settings pages
language-draft-suffix = draft
settings-language-label = Language:
settings-language-auto = Auto (system)
settings-subtab-vostel = Vostel Settings
settings-subtab-plugin = Plugin Settings
settings-nav-interface = Interface
settings-nav-directories = Directories & Files
settings-nav-system = System
settings-nav-discord = Discord
settings-nav-action-button = Action Button
settings-heading-interface = Interface Configuration
settings-heading-directories = Directories & Files Configuration
settings-heading-system = System Configuration
settings-heading-discord = Discord
settings-heading-action-button = Action Button
settings-keybind-label = Open/Close Keybind:
settings-keybind-listening = Listening...
settings-keybind-set = Set Keybind
settings-theme-label = Theme:
settings-open-fonts-folder = Open Fonts Folder
settings-opacity-label = Window Opacity:
settings-dirs-autodetected = (auto-detected from the running game)
settings-rl-folder-label = Rocket League Folder:
settings-statsapi-ini-label = DefaultStatsAPI.ini:
settings-set-value = Set { $value }
settings-ini-restart-note = Changes to the ini apply after restarting Rocket League.

## Main tabs
tab-console = Console
tab-settings = Settings
tab-plugins = Plugins
tab-about = About

## Common buttons
btn-browse = Browse
btn-refresh = Refresh
btn-open-folder = Open Folder
btn-ok = OK

## Action button
action-start-rocket-league = Start Rocket League
action-restart-rocket-league = Restart Rocket League
action-close-rocket-league = Close Rocket League
action-open-vostel-folder = Open Vostel Folder
action-open-plugins-folder = Open Plugins Folder
action-reload-plugins = Reload Plugins
action-fix-epic-connection = Fix Epic Connection
action-settings-intro = Choose the actions available for each Rocket League state.
action-settings-hint = Drag the :: handle to reorder. The first checked action is the main button action.
action-state-closed = State: Rocket League Closed
action-state-open = State: Rocket League Open
action-keep-one = At least one action must remain selected.

## Tray menu
tray-show = Show
tray-hide = Hide
tray-close = Close

## File dialog filters
filter-ini-files = INI files

## Discord
discord-enable = Enable Discord Rich Presence
discord-rl-only = Limit Discord RPC to Rocket League only
discord-message-label = Message:
discord-game-state = Game State
discord-show-score = Show score
discord-show-map = Show map
discord-show-gamemode = Show gamemode
discord-custom = Custom
discord-custom-hint = Custom message
discord-custom-disabled-note = The custom message is disabled while Game State is selected.
discord-link-heading = Link Account to Vostel Server
discord-link-instruction = Type !link in the Vostel Discord Server
discord-link-code = Code:
discord-link-button = Link
discord-link-status-ready = Ready to link.
discord-link-status-linking = Linking account…
discord-link-status-linked = Account linked.
discord-link-status-code-required = Enter the code from the Vostel Discord Server.
discord-link-status-game-required = Rocket League must be open before linking an account.
discord-link-status-player-required = Could not find your Rocket League account. Launch Rocket League and try again.
discord-link-status-start-failed = Could not start the Discord link request.
discord-link-status-save-failed = Account linked, but Vostel could not remember it.
discord-linked-accounts = Linked Accounts:
discord-presence-playing = Playing Rocket League
discord-presence-in-game = In Rocket League
discord-presence-main-menu = Main menu
discord-presence-in-match = In a match
discord-presence-score = Score: { $score }
discord-button-website = Vostel Website
discord-button-community = Vostel Discord

## System settings
system-start-with-windows = Start with Windows:
system-suppress-left = Suppress Left Alerts:
system-fullscreen-warning = Fullscreen Warning:
system-allow-draw-focus = Allow Draw on Vostel Focus:
system-limit-hotkey = Limit Hotkey to Vostel/Rocket League:
system-statsapi-rate = StatsAPI Rate Warning:

## Console
console-startup-failed = Failed to update startup entry: { $error }

## Plugin settings and delete prompt
plugin-settings-none = No Plugins with Settings Enabled
plugin-settings-go = Go to Plugins
plugin-delete-prompt-yes = Yes
plugin-delete-prompt-no = No
plugin-delete-prompt-delete-plugin = Delete plugin?
plugin-settings-display-name-configuration = { $display_name } Configuration
plugin-delete-prompt-are-you-sure-you-want-to = Are you sure you want to delete { $plugin_name }?
plugin-windows-window-error-error = window error: { $error }

## Updates and change log
update-required-title = Update Required
update-downloading = Downloading & Installing...
update-button = Update Vostel
changelog-title = Change Log
changelog-heading = Vostel v{ $version }
changelog-added = ADDED:
changelog-fixed = FIXED:
changelog-removed = REMOVED:

## Launch notices
launch-notice-body = You must start Rocket League at least once with Vostel running to use this function.
launch-path-notice-rocket-league = Rocket League

## Required update and start-up options
kova-update-required-banner = A required Vostel Kova update is available
kova-update-required-heading = Vostel Kova v{ $version } is required
kova-update-locked-note = Vostel Kova is locked until the required update is installed.
kova-system-start-hidden = Start Hidden:
kova-system-start-hidden-hover = Starts minimised. Use the toggle hotkey to show it.
kova-system-fullscreen-note = Warns when the game is fullscreen and overlays cannot draw.
kova-system-statsapi-note = Warns when PacketSendRate is not 20.
kova-refresh-statsapi = Refresh StatsAPI values

## Plugins tab
plugins-install-plugin = Install Plugin
plugins-delete-plugin = Delete plugin
plugins-no-plugins-installed-drop-a-plugin = No plugins installed. Drop a plugin folder into plugins/.
plugins-reload = Reload

## About tab
about-built-with-help-from-the-community =
    Built with help from the community
    Mara Lindqvist
    Tomás Ferreira
    Kenji Arakawa
    Lena Hofmann
    Samir Haddad
    Ines Duarte
about-vostel-kova = Vostel Kova
about-version-app-version-a-safe-eac-2 =
    Version { $version }

    A safe, EAC-compliant Mod Loader for Rocket League.

    https://vostel.invalid

    Credits: Mara Lindqvist, Tomás Ferreira and the plugin authors

    Press { $hotkey } to show/hide Vostel Kova.

## Fullscreen notice
fullscreen-notice-rocket-league-is-set-to-fullscreen =
    Rocket League is set to Fullscreen, so the overlay won't draw over it.
    Switch the game's video settings to Borderless or Windowed.

## Plugin catalogue
vostel-install-back = < Back
vostel-install-fetching-plugins = Fetching plugins...
vostel-install-disable = Disable
vostel-install-install = Install
vostel-install-enable = Enable
vostel-install-installing = Installing...
vostel-install-next = Next >
vostel-install-prev = < Prev
vostel-install-by-author = by { $author }

## Stats API notice
statsapi-notice-statsapi-configuration = StatsAPI configuration

## Install dialog
install-modal-install-from-vostel = ☁
install-modal-install-from-zip = 📁
install-modal-plugin-archive = Plugin archive
install-modal-search-plugins = Search plugins
install-modal-page-install-modal-of-total-pages = Page { $page } of { $total_pages }

## Epic connection repair
epic-connection-rocket-league-must-close-to-repair = Rocket League must close to repair the Epic connection. Close it now?
epic-connection-epic-connection-repaired = Epic Connection Repaired
epic-connection-could-not-repair-the-epic-connection = Could not repair the Epic connection: { $error }

## Overlay order
overlay-order-drag-to-reorder-the-top-one = Drag to reorder. The top one draws over the ones below it.
overlay-order-overlay-order-rows-layers = Overlay order ({ $rows } layers)

## Notices
notices-don-t-show-again = Don't show again
notices-no-game-data-reaches-plugins-until = No game data reaches plugins until this is fixed.
notices-set-packetsendrate-to-20 = Set PacketSendRate to 20
notices-later = Later
notices-fullscreen-warning = Fullscreen warning

## Console input and commands
render-enter-system-command = Enter system command...
execute-command-rocket-league-is-not-running = Rocket League is not running.
execute-command-can-t-read-the-match-the = Can't read the match, the stats api is not answering.
execute-command-not-in-a-game = Not in a game.
execute-command-unknown = Unknown

## Catalogue responses
handle-messages-plugin-catalog-returned-an-invalid-respo = Plugin catalog returned an invalid response.
