<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name>tessaro</name>
    <message>
        <source>An unexpected error occurred.</source>
        <translation>Ein unerwarteter Fehler ist aufgetreten.</translation>
    </message>
    <message>
        <source>The device cannot be opened: permission denied. The udev rule 70-tessaro.rules gives the person at the seat access (see man tessaro).</source>
        <translation>Das Gerät kann nicht geöffnet werden: Zugriff verweigert. Die udev-Regel 70-tessaro.rules gewährt der direkt am Rechner angemeldeten Person Zugriff (siehe man tessaro).</translation>
    </message>
    <message>
        <source>tessaro: needs a graphical session (%1); use tessaro-cli in a terminal.</source>
        <translation>tessaro: benötigt eine grafische Sitzung (%1); verwenden Sie im Terminal tessaro-cli.</translation>
    </message>
    <message>
        <source>tessaro: needs a graphical session, and DISPLAY and WAYLAND_DISPLAY are both unset; use tessaro-cli in a terminal.</source>
        <translation>tessaro: benötigt eine grafische Sitzung, aber weder DISPLAY noch WAYLAND_DISPLAY ist gesetzt; verwenden Sie im Terminal tessaro-cli.</translation>
    </message>
    <message>
        <source>Usage: tessaro [OPTIONS]

Reads and changes the WiFi settings of USB HID WiFi modules (2047/0301) in a
window; tessaro-cli does the same from a shell.

Options:
  -h, --help  Show this help.
  --version   Show the version.

Qt&apos;s own options, such as -platform NAME, -style NAME or -reverse, are passed
on to Qt. In the window, Ctrl+Shift+A lists every HID device until the next
Scan. &apos;man tessaro&apos; tells the rest.
</source>
        <translation>Aufruf: tessaro [OPTIONEN]

Liest und ändert die WLAN-Einstellungen von USB-HID-WLAN-Modulen (2047/0301)
in einem Fenster; tessaro-cli tut dasselbe in einer Shell.

Optionen:
  -h, --help  Diese Hilfe anzeigen.
  --version   Die Version anzeigen.

Qt-eigene Optionen wie -platform NAME, -style NAME oder -reverse werden an Qt
weitergegeben. Im Fenster zeigt Strg+Umschalt+A alle HID-Geräte an, bis erneut
auf „Suchen“ geklickt wird. Weitere Informationen: „man tessaro“.
</translation>
    </message>
</context>
<context>
    <name>tessaro::TfAbout</name>
    <message>
        <source>About</source>
        <translation>Über</translation>
    </message>
    <message>
        <source>Logo of %1</source>
        <translation>Logo von %1</translation>
    </message>
    <message>
        <source>Verze:</source>
        <translation>Version:</translation>
    </message>
    <message>
        <source>Autor:</source>
        <translation>Autor:</translation>
    </message>
    <message>
        <source>Mail:</source>
        <translation>E-Mail:</translation>
    </message>
    <message>
        <source>Tel:</source>
        <translation>Tel.:</translation>
    </message>
    <message>
        <source>No web browser could be started for %1.
Open the address in a browser yourself.</source>
        <translation>Es konnte kein Webbrowser gestartet werden, um %1 zu öffnen.
Öffnen Sie die Adresse bitte selbst in einem Browser.</translation>
    </message>
    <message>
        <source>About %1</source>
        <translation>Über %1</translation>
    </message>
</context>
<context>
    <name>tessaro::TfrmMain</name>
    <message>
        <source>WiFi Configuration</source>
        <translation>WLAN-Konfiguration</translation>
    </message>
    <message>
        <source>SSID:</source>
        <translation>SSID:</translation>
    </message>
    <message>
        <source>Password:</source>
        <translation>Passwort:</translation>
    </message>
    <message>
        <source>WiFi security:</source>
        <translation>WLAN-Sicherheit:</translation>
    </message>
    <message>
        <source>DHCP:</source>
        <translation>DHCP:</translation>
    </message>
    <message>
        <source>IP:</source>
        <translation>IP-Adresse:</translation>
    </message>
    <message>
        <source>Net mask:</source>
        <translation>Netzmaske:</translation>
    </message>
    <message>
        <source>MAC:</source>
        <translation>MAC-Adresse:</translation>
    </message>
    <message>
        <source>Show Characters</source>
        <translation>Zeichen zeigen</translation>
    </message>
    <message>
        <source>Open</source>
        <translation>Offen</translation>
    </message>
    <message>
        <source>WEP  (Open)</source>
        <translation>WEP  (offen)</translation>
    </message>
    <message>
        <source>WEP  (Shared)</source>
        <translation>WEP  (geteilt)</translation>
    </message>
    <message>
        <source>WPA  (TKIP)</source>
        <translation>WPA  (TKIP)</translation>
    </message>
    <message>
        <source>WPA  (AES)</source>
        <translation>WPA  (AES)</translation>
    </message>
    <message>
        <source>WPA2 (AES)</source>
        <translation>WPA2 (AES)</translation>
    </message>
    <message>
        <source>WPA2 (TKIP)</source>
        <translation>WPA2 (TKIP)</translation>
    </message>
    <message>
        <source>WPA2 (MIXED)</source>
        <translation>WPA2 (TKIP/AES)</translation>
    </message>
    <message>
        <source>Load</source>
        <translation>Laden</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>Speichern</translation>
    </message>
    <message>
        <source>Devices</source>
        <translation>Geräte</translation>
    </message>
    <message>
        <source>Vendor Name</source>
        <translation>Hersteller</translation>
    </message>
    <message>
        <source>Product Name</source>
        <translation>Produktname</translation>
    </message>
    <message>
        <source>VID / PID</source>
        <translation>VID / PID</translation>
    </message>
    <message>
        <source>Serial Number</source>
        <translation>Seriennummer</translation>
    </message>
    <message>
        <source>Scan</source>
        <translation>Suchen</translation>
    </message>
    <message>
        <source>About</source>
        <translation>Info</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Schließen</translation>
    </message>
    <message>
        <source>No device found!</source>
        <translation>Kein Gerät gefunden!</translation>
    </message>
    <message>
        <source>Loading configuration failed!</source>
        <translation>Laden der Konfiguration fehlgeschlagen!</translation>
    </message>
    <message>
        <source>Load this device&apos;s configuration first.</source>
        <translation>Laden Sie zuerst die Konfiguration dieses Geräts.</translation>
    </message>
    <message>
        <source>Configuration was saved successfully.</source>
        <translation>Die Konfiguration wurde erfolgreich gespeichert.</translation>
    </message>
    <message>
        <source>Saving configuration failed!</source>
        <translation>Speichern der Konfiguration fehlgeschlagen!</translation>
    </message>
    <message>
        <source>Password is not set!</source>
        <translation>Kein Passwort gesetzt!</translation>
    </message>
    <message>
        <source>The SSID is longer than %1 bytes.</source>
        <translation>Die SSID ist länger als %1 Byte.</translation>
    </message>
    <message>
        <source>The password is longer than %1 bytes.</source>
        <translation>Das Passwort ist länger als %1 Byte.</translation>
    </message>
    <message>
        <source>The IP address is not valid.</source>
        <translation>Die IP-Adresse ist ungültig.</translation>
    </message>
    <message>
        <source>The net mask is not valid.</source>
        <translation>Die Netzmaske ist ungültig.</translation>
    </message>
    <message>
        <source>The net mask is not contiguous: it must be ones from the left, then zeros (such as 255.255.255.0).</source>
        <translation>Die Netzmaske ist nicht zusammenhängend: sie muss von links aus Einsen bestehen, dann aus Nullen (etwa 255.255.255.0).</translation>
    </message>
    <message>
        <source>The SSID begins with a space, which the device would drop.</source>
        <translation>Die SSID beginnt mit einem Leerzeichen, das das Gerät entfernen würde.</translation>
    </message>
    <message>
        <source>The password begins with a space, which the device would drop.</source>
        <translation>Das Passwort beginnt mit einem Leerzeichen, das das Gerät entfernen würde.</translation>
    </message>
    <message>
        <source>The SSID contains a control character (such as a line break or a tab).</source>
        <translation>Die SSID enthält ein Steuerzeichen (etwa einen Zeilenumbruch oder einen Tabulator).</translation>
    </message>
    <message>
        <source>The password contains a control character (such as a line break or a tab).</source>
        <translation>Das Passwort enthält ein Steuerzeichen (etwa einen Zeilenumbruch oder einen Tabulator).</translation>
    </message>
    <message>
        <source>The device is in use by another program.</source>
        <translation>Das Gerät wird von einem anderen Programm verwendet.</translation>
    </message>
    <message>
        <source>The settings may already be on the device; Load shows what it holds.</source>
        <translation>Die Einstellungen sind möglicherweise bereits auf dem Gerät; „Laden“ zeigt, was es enthält.</translation>
    </message>
    <message>
        <source>The device reads back different settings than were sent.</source>
        <translation>Das Gerät liefert andere Einstellungen zurück, als gesendet wurden.</translation>
    </message>
</context>
</TS>
