<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="cs_CZ">
<context>
    <name>tessaro</name>
    <message>
        <source>An unexpected error occurred.</source>
        <translation>Došlo k neočekávané chybě.</translation>
    </message>
    <message>
        <source>The device cannot be opened: permission denied. The udev rule 70-tessaro.rules gives the person at the seat access (see man tessaro).</source>
        <translation>Zařízení nelze otevřít: přístup byl odepřen. Pravidlo udev 70-tessaro.rules uděluje přístup uživateli přihlášenému přímo u počítače (viz man tessaro).</translation>
    </message>
    <message>
        <source>tessaro: needs a graphical session (%1); use tessaro-cli in a terminal.</source>
        <translation>tessaro: potřebuje grafické sezení (%1); v terminálu použijte tessaro-cli.</translation>
    </message>
    <message>
        <source>tessaro: needs a graphical session, and DISPLAY and WAYLAND_DISPLAY are both unset; use tessaro-cli in a terminal.</source>
        <translation>tessaro: potřebuje grafické sezení, ale není nastaveno DISPLAY ani WAYLAND_DISPLAY; v terminálu použijte tessaro-cli.</translation>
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
        <translation>Použití: tessaro [VOLBY]

Čte a mění nastavení Wi-Fi modulů USB HID (2047/0301) v okně; tessaro-cli
dělá totéž z příkazového řádku.

Volby:
  -h, --help  Zobrazí tuto nápovědu.
  --version   Zobrazí verzi.

Volby knihovny Qt, například -platform NÁZEV, -style NÁZEV nebo -reverse, se
předávají knihovně Qt. Klávesová zkratka Ctrl+Shift+A v okně zobrazí všechna
zařízení HID až do příštího stisknutí tlačítka Vyhledat. Podrobnosti viz
„man tessaro“.
</translation>
    </message>
</context>
<context>
    <name>tessaro::TfAbout</name>
    <message>
        <source>About</source>
        <translation>O aplikaci</translation>
    </message>
    <message>
        <source>Logo of %1</source>
        <translation>Logo %1</translation>
    </message>
    <message>
        <source>Verze:</source>
        <translation>Verze:</translation>
    </message>
    <message>
        <source>Autor:</source>
        <translation>Autor:</translation>
    </message>
    <message>
        <source>Mail:</source>
        <translation>E-mail:</translation>
    </message>
    <message>
        <source>Tel:</source>
        <translation>Tel.:</translation>
    </message>
    <message>
        <source>No web browser could be started for %1.
Open the address in a browser yourself.</source>
        <translation>Nepodařilo se spustit webový prohlížeč pro adresu %1.
Otevřete ji v prohlížeči ručně.</translation>
    </message>
    <message>
        <source>About %1</source>
        <translation>O aplikaci %1</translation>
    </message>
</context>
<context>
    <name>tessaro::TfrmMain</name>
    <message>
        <source>WiFi Configuration</source>
        <translation>Nastavení Wi-Fi</translation>
    </message>
    <message>
        <source>SSID:</source>
        <translation>SSID:</translation>
    </message>
    <message>
        <source>Password:</source>
        <translation>Heslo:</translation>
    </message>
    <message>
        <source>WiFi security:</source>
        <translation>Zabezpečení Wi-Fi:</translation>
    </message>
    <message>
        <source>DHCP:</source>
        <translation>DHCP:</translation>
    </message>
    <message>
        <source>IP:</source>
        <translation>IP adresa:</translation>
    </message>
    <message>
        <source>Net mask:</source>
        <translation>Maska sítě:</translation>
    </message>
    <message>
        <source>MAC:</source>
        <translation>MAC adresa:</translation>
    </message>
    <message>
        <source>Show Characters</source>
        <translation>Zobrazit znaky</translation>
    </message>
    <message>
        <source>Open</source>
        <translation>Žádné</translation>
    </message>
    <message>
        <source>WEP  (Open)</source>
        <translation>WEP  (otevřený)</translation>
    </message>
    <message>
        <source>WEP  (Shared)</source>
        <translation>WEP  (sdílený)</translation>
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
        <translation>Načíst</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>Uložit</translation>
    </message>
    <message>
        <source>Devices</source>
        <translation>Zařízení</translation>
    </message>
    <message>
        <source>Vendor Name</source>
        <translation>Výrobce</translation>
    </message>
    <message>
        <source>Product Name</source>
        <translation>Název produktu</translation>
    </message>
    <message>
        <source>VID / PID</source>
        <translation>VID / PID</translation>
    </message>
    <message>
        <source>Serial Number</source>
        <translation>Sériové číslo</translation>
    </message>
    <message>
        <source>Scan</source>
        <translation>Vyhledat</translation>
    </message>
    <message>
        <source>About</source>
        <translation>O aplikaci</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Zavřít</translation>
    </message>
    <message>
        <source>No device found!</source>
        <translation>Nebylo nalezeno žádné zařízení!</translation>
    </message>
    <message>
        <source>Loading configuration failed!</source>
        <translation>Načtení konfigurace se nezdařilo!</translation>
    </message>
    <message>
        <source>Load this device&apos;s configuration first.</source>
        <translation>Nejprve načtěte konfiguraci tohoto zařízení.</translation>
    </message>
    <message>
        <source>Configuration was saved successfully.</source>
        <translation>Konfigurace byla úspěšně uložena.</translation>
    </message>
    <message>
        <source>Saving configuration failed!</source>
        <translation>Uložení konfigurace se nezdařilo!</translation>
    </message>
    <message>
        <source>Password is not set!</source>
        <translation>Heslo není nastaveno!</translation>
    </message>
    <message>
        <source>The SSID is longer than %1 bytes.</source>
        <translation>SSID je delší než %1 bajtů.</translation>
    </message>
    <message>
        <source>The password is longer than %1 bytes.</source>
        <translation>Heslo je delší než %1 bajtů.</translation>
    </message>
    <message>
        <source>The IP address is not valid.</source>
        <translation>IP adresa není platná.</translation>
    </message>
    <message>
        <source>The net mask is not valid.</source>
        <translation>Maska sítě není platná.</translation>
    </message>
    <message>
        <source>The net mask is not contiguous: it must be ones from the left, then zeros (such as 255.255.255.0).</source>
        <translation>Maska sítě není souvislá: zleva musí mít jedničky, pak nuly (například 255.255.255.0).</translation>
    </message>
    <message>
        <source>The SSID begins with a space, which the device would drop.</source>
        <translation>SSID začíná mezerou, kterou by zařízení vypustilo.</translation>
    </message>
    <message>
        <source>The password begins with a space, which the device would drop.</source>
        <translation>Heslo začíná mezerou, kterou by zařízení vypustilo.</translation>
    </message>
    <message>
        <source>The SSID contains a control character (such as a line break or a tab).</source>
        <translation>SSID obsahuje řídicí znak (například konec řádku nebo tabulátor).</translation>
    </message>
    <message>
        <source>The password contains a control character (such as a line break or a tab).</source>
        <translation>Heslo obsahuje řídicí znak (například konec řádku nebo tabulátor).</translation>
    </message>
    <message>
        <source>The device is in use by another program.</source>
        <translation>Zařízení používá jiný program.</translation>
    </message>
    <message>
        <source>The settings may already be on the device; Load shows what it holds.</source>
        <translation>Nastavení už možná v zařízení je; co obsahuje, ukáže tlačítko „Načíst“.</translation>
    </message>
    <message>
        <source>The device reads back different settings than were sent.</source>
        <translation>Zařízení vrací jiné nastavení, než jaké bylo odesláno.</translation>
    </message>
</context>
</TS>
