### Vostel Kova: French messages (Français).
### Ids are stable kebab-case names; the English file is the source of every text.
### Keep the variables of the English message, such as { $version }, exactly as they are.
### This translation is a draft and waits for review by a fluent speaker.
### The account-link texts are not translated yet and show in English.

## Language picker and settings pages
language-draft-suffix = brouillon
settings-language-label = Langue :
settings-language-auto = Automatique (système)
settings-subtab-vostel = Paramètres de Vostel
settings-subtab-plugin = Paramètres des plugins
settings-nav-interface = Interface
settings-nav-directories = Dossiers et fichiers
settings-nav-system = Système
settings-nav-discord = Discord
settings-nav-action-button = Bouton d'action
settings-heading-interface = Configuration de l'interface
settings-heading-directories = Configuration des dossiers et fichiers
settings-heading-system = Configuration du système
settings-heading-discord = Discord
settings-heading-action-button = Bouton d'action
settings-keybind-label = Raccourci ouvrir/fermer :
settings-keybind-listening = En attente...
settings-keybind-set = Définir le raccourci
settings-theme-label = Thème :
settings-open-fonts-folder = Ouvrir le dossier des polices
settings-opacity-label = Opacité de la fenêtre :
settings-dirs-autodetected = (détecté à partir du jeu en cours)
settings-rl-folder-label = Dossier de Rocket League :
settings-statsapi-ini-label = DefaultStatsAPI.ini :
settings-set-value = Régler sur { $value }
settings-ini-restart-note = Les modifications du fichier ini s'appliquent après le redémarrage de Rocket League.

## Main tabs
tab-console = Console
tab-settings = Paramètres
tab-plugins = Plugins
tab-about = À propos

## Common buttons
btn-browse = Parcourir
btn-refresh = Actualiser
btn-open-folder = Ouvrir le dossier
btn-ok = OK

## Action button
action-start-rocket-league = Lancer Rocket League
action-restart-rocket-league = Relancer Rocket League
action-close-rocket-league = Fermer Rocket League
action-open-vostel-folder = Ouvrir le dossier Vostel
action-open-plugins-folder = Ouvrir le dossier des plugins
action-reload-plugins = Recharger les plugins
action-fix-epic-connection = Réparer la connexion Epic
action-settings-intro = Choisissez les actions disponibles pour chaque état de Rocket League.
action-settings-hint = Faites glisser la poignée :: pour réordonner. La première action cochée est l'action principale du bouton.
action-state-closed = État : Rocket League fermé
action-state-open = État : Rocket League ouvert
action-keep-one = Au moins une action doit rester sélectionnée.

## Tray menu
tray-show = Afficher
tray-hide = Masquer
tray-close = Quitter

## File dialog filters
filter-ini-files = Fichiers INI

## Discord
discord-enable = Activer la Rich Presence Discord
discord-rl-only = Limiter le RPC Discord à Rocket League
discord-message-label = Message :
discord-game-state = État du jeu
discord-show-score = Afficher le score
discord-show-map = Afficher la carte
discord-show-gamemode = Afficher le mode de jeu
discord-custom = Personnalisé
discord-custom-hint = Message personnalisé
discord-custom-disabled-note = Le message personnalisé est désactivé tant que « État du jeu » est sélectionné.
discord-presence-playing = Joue à Rocket League
discord-presence-in-game = Dans Rocket League
discord-presence-main-menu = Menu principal
discord-presence-in-match = En match
discord-presence-score = Score : { $score }
discord-button-website = Site de Vostel
discord-button-community = Discord de Vostel

## System settings
system-start-with-windows = Démarrer avec Windows :
system-suppress-left = Masquer les alertes de départ :
system-fullscreen-warning = Avertissement plein écran :
system-allow-draw-focus = Autoriser le dessin quand Vostel a le focus :
system-limit-hotkey = Limiter le raccourci à Vostel/Rocket League :
system-statsapi-rate = Avertissement de fréquence StatsAPI :

## Console
console-startup-failed = Impossible de mettre à jour l'entrée de démarrage : { $error }

## Plugin settings and delete prompt
plugin-settings-none = Aucun plugin avec des paramètres activé
plugin-settings-go = Aller aux plugins
plugin-delete-prompt-yes = Oui
plugin-delete-prompt-no = Non
plugin-delete-prompt-delete-plugin = Supprimer le plugin ?
plugin-settings-display-name-configuration = Configuration de { $display_name }
plugin-delete-prompt-are-you-sure-you-want-to = Voulez-vous vraiment supprimer { $plugin_name } ?
plugin-windows-window-error-error = erreur de fenêtre : { $error }

## Updates and change log
update-required-title = Mise à jour requise
update-downloading = Téléchargement et installation...
update-button = Mettre à jour Vostel
changelog-title = Journal des modifications
changelog-heading = Vostel v{ $version }
changelog-added = AJOUTÉ :
changelog-fixed = CORRIGÉ :
changelog-removed = SUPPRIMÉ :

## Launch notices
launch-notice-body = Vous devez lancer Rocket League au moins une fois pendant que Vostel tourne pour utiliser cette fonction.
launch-path-notice-rocket-league = Rocket League

## Required update and start-up options
kova-update-required-banner = Une mise à jour obligatoire de Vostel Kova est disponible
kova-update-required-heading = Vostel Kova v{ $version } est requis
kova-update-locked-note = Vostel Kova est verrouillé jusqu'à l'installation de la mise à jour obligatoire.
kova-system-start-hidden = Démarrer masqué :
kova-system-start-hidden-hover = Démarre réduit. Utilisez le raccourci pour l'afficher.
kova-system-fullscreen-note = Avertit quand le jeu est en plein écran et que les overlays ne peuvent pas dessiner.
kova-system-statsapi-note = Avertit quand PacketSendRate n'est pas à 20.
kova-refresh-statsapi = Relire les valeurs StatsAPI

## Plugins tab
plugins-install-plugin = Installer un plugin
plugins-delete-plugin = Supprimer le plugin
plugins-no-plugins-installed-drop-a-plugin = Aucun plugin installé. Déposez le dossier d'un plugin dans plugins/.
plugins-reload = Recharger

## About tab
about-built-with-help-from-the-community =
    Réalisé avec l'aide de la communauté
    Mara Lindqvist
    Tomás Ferreira
    Kenji Arakawa
    Lena Hofmann
    Samir Haddad
    Ines Duarte
about-vostel-kova = Vostel Kova
about-version-app-version-a-safe-eac-2 =
    Version { $version }

    Un chargeur de mods sûr et compatible EAC pour Rocket League.

    https://vostel.invalid

    Crédits : Mara Lindqvist, Tomás Ferreira et les auteurs de plugins

    Appuyez sur { $hotkey } pour afficher ou masquer Vostel Kova.

## Fullscreen notice
fullscreen-notice-rocket-league-is-set-to-fullscreen =
    Rocket League est en plein écran, l'overlay ne pourra donc pas s'afficher par-dessus.
    Passez les paramètres vidéo du jeu en Sans bordure ou Fenêtré.

## Plugin catalogue
vostel-install-back = < Retour
vostel-install-fetching-plugins = Récupération des plugins...
vostel-install-disable = Désactiver
vostel-install-install = Installer
vostel-install-enable = Activer
vostel-install-installing = Installation...
vostel-install-next = Suivant >
vostel-install-prev = < Précédent
vostel-install-by-author = par { $author }

## Stats API notice
statsapi-notice-statsapi-configuration = Configuration de StatsAPI

## Install dialog
install-modal-install-from-vostel = ☁
install-modal-install-from-zip = 📁
install-modal-plugin-archive = Archive de plugin
install-modal-search-plugins = Rechercher des plugins
install-modal-page-install-modal-of-total-pages = Page { $page } sur { $total_pages }

## Epic connection repair
epic-connection-rocket-league-must-close-to-repair = Rocket League doit être fermé pour réparer la connexion Epic. Le fermer maintenant ?
epic-connection-epic-connection-repaired = Connexion Epic réparée
epic-connection-could-not-repair-the-epic-connection = Impossible de réparer la connexion Epic : { $error }

## Overlay order
overlay-order-drag-to-reorder-the-top-one = Faites glisser pour réordonner. Celui du haut est dessiné par-dessus ceux du dessous.
overlay-order-overlay-order-rows-layers = Ordre des overlays ({ $rows } calques)

## Notices
notices-don-t-show-again = Ne plus afficher
notices-no-game-data-reaches-plugins-until = Aucune donnée de jeu n'atteint les plugins tant que ce n'est pas corrigé.
notices-set-packetsendrate-to-20 = Régler PacketSendRate sur 20
notices-later = Plus tard
notices-fullscreen-warning = Avertissement plein écran

## Console input and commands
render-enter-system-command = Saisir une commande système...
execute-command-rocket-league-is-not-running = Rocket League n'est pas lancé.
execute-command-can-t-read-the-match-the = Impossible de lire le match, l'API de statistiques ne répond pas.
execute-command-not-in-a-game = Pas en partie.
execute-command-unknown = Inconnu

## Catalogue responses
handle-messages-plugin-catalog-returned-an-invalid-respo = Le catalogue de plugins a renvoyé une réponse invalide.
