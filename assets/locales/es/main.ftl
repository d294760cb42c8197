### Vostel Kova: Spanish messages (Español).
### Ids are stable kebab-case names; the English file is the source of every text.
### Keep the variables of the English message, such as { $version }, exactly as they are.
### This translation is a draft and waits for review by a fluent speaker.
### The account-link texts are not translated yet and show in English.

## Language picker and settings pages
language-draft-suffix = borrador
settings-language-label = Idioma:
settings-language-auto = Automático (sistema)
settings-subtab-vostel = Ajustes de Vostel
settings-subtab-plugin = Ajustes de plugins
settings-nav-interface = Interfaz
settings-nav-directories = Carpetas y archivos
settings-nav-system = Sistema
settings-nav-discord = Discord
settings-nav-action-button = Botón de acción
settings-heading-interface = Configuración de la interfaz
settings-heading-directories = Configuración de carpetas y archivos
settings-heading-system = Configuración del sistema
settings-heading-discord = Discord
settings-heading-action-button = Botón de acción
settings-keybind-label = Atajo para abrir/cerrar:
settings-keybind-listening = Esperando tecla...
settings-keybind-set = Asignar atajo
settings-theme-label = Tema:
settings-open-fonts-folder = Abrir carpeta de fuentes
settings-opacity-label = Opacidad de la ventana:
settings-dirs-autodetected = (detectado a partir del juego en ejecución)
settings-rl-folder-label = Carpeta de Rocket League:
settings-statsapi-ini-label = DefaultStatsAPI.ini:
settings-set-value = Poner en { $value }
settings-ini-restart-note = Los cambios en el ini se aplican tras reiniciar Rocket League.

## Main tabs
tab-console = Consola
tab-settings = Ajustes
tab-plugins = Plugins
tab-about = Acerca de

## Common buttons
btn-browse = Examinar
btn-refresh = Actualizar
btn-open-folder = Abrir carpeta
btn-ok = Aceptar

## Action button
action-start-rocket-league = Iniciar Rocket League
action-restart-rocket-league = Reiniciar Rocket League
action-close-rocket-league = Cerrar Rocket League
action-open-vostel-folder = Abrir carpeta de Vostel
action-open-plugins-folder = Abrir carpeta de plugins
action-reload-plugins = Recargar plugins
action-fix-epic-connection = Reparar conexión con Epic
action-settings-intro = Elige las acciones disponibles para cada estado de Rocket League.
action-settings-hint = Arrastra el asa :: para reordenar. La primera acción marcada es la acción principal del botón.
action-state-closed = Estado: Rocket League cerrado
action-state-open = Estado: Rocket League abierto
action-keep-one = Debe quedar al menos una acción seleccionada.

## Tray menu
tray-show = Mostrar
tray-hide = Ocultar
tray-close = Cerrar

## File dialog filters
filter-ini-files = Archivos INI

## Discord
discord-enable = Activar Discord Rich Presence
discord-rl-only = Limitar Discord RPC solo a Rocket League
discord-message-label = Mensaje:
discord-game-state = Estado del juego
discord-show-score = Mostrar marcador
discord-show-map = Mostrar mapa
discord-show-gamemode = Mostrar modo de juego
discord-custom = Personalizado
discord-custom-hint = Mensaje personalizado
discord-custom-disabled-note = El mensaje personalizado está desactivado mientras «Estado del juego» esté seleccionado.
discord-presence-playing = Jugando a Rocket League
discord-presence-in-game = En Rocket League
discord-presence-main-menu = Menú principal
discord-presence-in-match = En un partido
discord-presence-score = Marcador: { $score }
discord-button-website = Web de Vostel
discord-button-community = Discord de Vostel

## System settings
system-start-with-windows = Iniciar con Windows:
system-suppress-left = Ocultar avisos de abandono:
system-fullscreen-warning = Aviso de pantalla completa:
system-allow-draw-focus = Permitir dibujar con Vostel en primer plano:
system-limit-hotkey = Limitar el atajo a Vostel/Rocket League:
system-statsapi-rate = Aviso de frecuencia de StatsAPI:

## Console
console-startup-failed = No se pudo actualizar la entrada de inicio: { $error }

## Plugin settings and delete prompt
plugin-settings-none = No hay plugins activados con ajustes
plugin-settings-go = Ir a Plugins
plugin-delete-prompt-yes = Sí
plugin-delete-prompt-no = No
plugin-delete-prompt-delete-plugin = ¿Eliminar el plugin?
plugin-settings-display-name-configuration = Configuración de { $display_name }
plugin-delete-prompt-are-you-sure-you-want-to = ¿Seguro que quieres eliminar { $plugin_name }?
plugin-windows-window-error-error = error de ventana: { $error }

## Updates and change log
update-required-title = Actualización necesaria
update-downloading = Descargando e instalando...
update-button = Actualizar Vostel
changelog-title = Registro de cambios
changelog-heading = Vostel v{ $version }
changelog-added = AÑADIDO:
changelog-fixed = CORREGIDO:
changelog-removed = ELIMINADO:

## Launch notices
launch-notice-body = Debes iniciar Rocket League al menos una vez con Vostel en ejecución para usar esta función.
launch-path-notice-rocket-league = Rocket League

## Required update and start-up options
kova-update-required-banner = Hay disponible una actualización obligatoria de Vostel Kova
kova-update-required-heading = Se necesita Vostel Kova v{ $version }
kova-update-locked-note = Vostel Kova está bloqueado hasta que se instale la actualización obligatoria.
kova-system-start-hidden = Iniciar oculto:
kova-system-start-hidden-hover = Se inicia minimizado. Usa el atajo para mostrarlo.
kova-system-fullscreen-note = Avisa cuando el juego está en pantalla completa y los overlays no pueden dibujarse.
kova-system-statsapi-note = Avisa cuando PacketSendRate no es 20.
kova-refresh-statsapi = Releer los valores de StatsAPI

## Plugins tab
plugins-install-plugin = Instalar plugin
plugins-delete-plugin = Eliminar plugin
plugins-no-plugins-installed-drop-a-plugin = No hay plugins instalados. Copia la carpeta de un plugin en plugins/.
plugins-reload = Recargar

## About tab
about-built-with-help-from-the-community =
    Hecho con la ayuda de la comunidad
    Mara Lindqvist
    Tomás Ferreira
    Kenji Arakawa
    Lena Hofmann
    Samir Haddad
    Ines Duarte
about-vostel-kova = Vostel Kova
about-version-app-version-a-safe-eac-2 =
    Versión { $version }

    Un cargador de mods seguro y compatible con EAC para Rocket League.

    https://vostel.invalid

    Créditos: Mara Lindqvist, Tomás Ferreira y los autores de plugins

    Pulsa { $hotkey } para mostrar u ocultar Vostel Kova.

## Fullscreen notice
fullscreen-notice-rocket-league-is-set-to-fullscreen =
    Rocket League está en pantalla completa, así que el overlay no se dibujará encima.
    Cambia los ajustes de vídeo del juego a Sin bordes o Ventana.

## Plugin catalogue
vostel-install-back = < Atrás
vostel-install-fetching-plugins = Obteniendo plugins...
vostel-install-disable = Desactivar
vostel-install-install = Instalar
vostel-install-enable = Activar
vostel-install-installing = Instalando...
vostel-install-next = Siguiente >
vostel-install-prev = < Anterior
vostel-install-by-author = de { $author }

## Stats API notice
statsapi-notice-statsapi-configuration = Configuración de StatsAPI

## Install dialog
install-modal-install-from-vostel = ☁
install-modal-install-from-zip = 📁
install-modal-plugin-archive = Archivo del plugin
install-modal-search-plugins = Buscar plugins
install-modal-page-install-modal-of-total-pages = Página { $page } de { $total_pages }

## Epic connection repair
epic-connection-rocket-league-must-close-to-repair = Rocket League debe cerrarse para reparar la conexión con Epic. ¿Cerrarlo ahora?
epic-connection-epic-connection-repaired = Conexión con Epic reparada
epic-connection-could-not-repair-the-epic-connection = No se pudo reparar la conexión con Epic: { $error }

## Overlay order
overlay-order-drag-to-reorder-the-top-one = Arrastra para reordenar. El de arriba se dibuja sobre los de abajo.
overlay-order-overlay-order-rows-layers = Orden de overlays ({ $rows } capas)

## Notices
notices-don-t-show-again = No volver a mostrar
notices-no-game-data-reaches-plugins-until = Los plugins no recibirán datos del juego hasta que se corrija.
notices-set-packetsendrate-to-20 = Poner PacketSendRate en 20
notices-later = Más tarde
notices-fullscreen-warning = Aviso de pantalla completa

## Console input and commands
render-enter-system-command = Escribe un comando del sistema...
execute-command-rocket-league-is-not-running = Rocket League no se está ejecutando.
execute-command-can-t-read-the-match-the = No se puede leer el partido, la API de estadísticas no responde.
execute-command-not-in-a-game = No estás en un partido.
execute-command-unknown = Desconocido

## Catalogue responses
handle-messages-plugin-catalog-returned-an-invalid-respo = El catálogo de plugins devolvió una respuesta no válida.
