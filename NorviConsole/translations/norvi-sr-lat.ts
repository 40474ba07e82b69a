<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="sr_Latn" sourcelanguage="en">
<context>
    <name>DlgAbout</name>
    <message>
        <source>About NorviConsole</source>
        <translation>O programu NorviConsole</translation>
    </message>
    <message>
        <source>About Qt...</source>
        <translation>O Qt-u...</translation>
    </message>
</context>
<context>
    <name>DlgDebugResponse</name>
    <message>
        <source>Debug</source>
        <translation>Otklanjanje grešaka</translation>
    </message>
</context>
<context>
    <name>DlgPassword</name>
    <message>
        <source>Password</source>
        <translation>Lozinka</translation>
    </message>
    <message>
        <source>Enter password to unlock administrative privileges</source>
        <translation>Unesite lozinku za otključavanje administratorskih prava</translation>
    </message>
    <message>
        <source>New password</source>
        <translation>Nova lozinka</translation>
    </message>
    <message>
        <source>Confirm new password</source>
        <translation>Potvrdite novu lozinku</translation>
    </message>
    <message>
        <source>Old password</source>
        <translation>Stara lozinka</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Greška</translation>
    </message>
    <message>
        <source>Invalid password.</source>
        <translation>Pogrešna lozinka.</translation>
    </message>
    <message>
        <source>New password is empty or doesn&apos;t match.</source>
        <translation>Nova lozinka je prazna ili se ne poklapa.</translation>
    </message>
</context>
<context>
    <name>DlgSettings</name>
    <message>
        <source>Settings</source>
        <translation>Podešavanja</translation>
    </message>
    <message>
        <source>Host</source>
        <translation>Računar</translation>
    </message>
    <message>
        <source>Port</source>
        <translation>Port</translation>
    </message>
    <message>
        <source>Scan</source>
        <translation>Pretraži</translation>
    </message>
    <message>
        <source>Select</source>
        <translation>Izaberi</translation>
    </message>
    <message>
        <source>Access password</source>
        <translation>Pristupna lozinka</translation>
    </message>
    <message>
        <source>Lock (min)</source>
        <translation>Zaključavanje (min)</translation>
    </message>
    <message>
        <source>Alternate row color</source>
        <translation>Naizmenična boja redova</translation>
    </message>
</context>
<context>
    <name>ImageWidget</name>
    <message>
        <source>Back</source>
        <translation>Nazad</translation>
    </message>
</context>
<context>
    <name>ImageWidget2</name>
    <message>
        <source>Form</source>
        <translation>Obrazac</translation>
    </message>
</context>
<context>
    <name>ImageWindow</name>
    <message>
        <source>Columns</source>
        <translation>Kolone</translation>
    </message>
    <message>
        <source>Rows</source>
        <translation>Redovi</translation>
    </message>
    <message>
        <source>Employees</source>
        <translation>Zaposleni</translation>
    </message>
    <message>
        <source>Cameras</source>
        <translation>Kamere</translation>
    </message>
    <message>
        <source>Both</source>
        <translation>Oba</translation>
    </message>
</context>
<context>
    <name>MainWindow</name>
    <message>
        <source>MediaID</source>
        <translation>ID medija</translation>
    </message>
    <message>
        <source>DateTime</source>
        <translation>Datum i vreme</translation>
    </message>
    <message>
        <source>Code</source>
        <translation>Kod</translation>
    </message>
    <message>
        <source>ID</source>
        <translation>ID</translation>
    </message>
    <message>
        <source>Raw</source>
        <translation>Sirovo</translation>
    </message>
    <message>
        <source>Admin</source>
        <translation>Administracija</translation>
    </message>
    <message>
        <source>&amp;File</source>
        <translation>&amp;Datoteka</translation>
    </message>
    <message>
        <source>Language</source>
        <translation>Jezik</translation>
    </message>
    <message>
        <source>&amp;View</source>
        <translation>&amp;Prikaz</translation>
    </message>
    <message>
        <source>&amp;Help</source>
        <translation>&amp;Pomoć</translation>
    </message>
    <message>
        <source>E&amp;xit</source>
        <translation>&amp;Izlaz</translation>
    </message>
    <message>
        <source>Quit the application</source>
        <translation>Izađi iz programa</translation>
    </message>
    <message>
        <source>Show</source>
        <translation>Prikaži</translation>
    </message>
    <message>
        <source>Show the main window</source>
        <translation>Prikaži glavni prozor</translation>
    </message>
    <message>
        <source>Hide</source>
        <translation>Sakrij</translation>
    </message>
    <message>
        <source>Hide the main window</source>
        <translation>Sakrij glavni prozor</translation>
    </message>
    <message>
        <source>About...</source>
        <translation>O programu...</translation>
    </message>
    <message>
        <source>About NorviConsole</source>
        <translation>O programu NorviConsole</translation>
    </message>
    <message>
        <source>Settings...</source>
        <translation>Podešavanja...</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>Podešavanja</translation>
    </message>
    <message>
        <source>Alarms...</source>
        <translation>Alarmi...</translation>
    </message>
    <message>
        <source>Alarms</source>
        <translation>Alarmi</translation>
    </message>
    <message>
        <source>Import registrations...</source>
        <translation>Uvoz registracija...</translation>
    </message>
    <message>
        <source>Import registrations</source>
        <translation>Uvoz registracija</translation>
    </message>
    <message>
        <source>Manual registration...</source>
        <translation>Ručna registracija...</translation>
    </message>
    <message>
        <source>Manual registration</source>
        <translation>Ručna registracija</translation>
    </message>
    <message>
        <source>Unlock...</source>
        <translation>Otključaj...</translation>
    </message>
    <message>
        <source>Unlock</source>
        <translation>Otključaj</translation>
    </message>
    <message>
        <source>Unlock administrative functions</source>
        <translation>Otključaj administrativne funkcije</translation>
    </message>
    <message>
        <source>Change password...</source>
        <translation>Promena lozinke...</translation>
    </message>
    <message>
        <source>Change password</source>
        <translation>Promena lozinke</translation>
    </message>
    <message>
        <source>Service configuration...</source>
        <translation>Konfiguracija servisa...</translation>
    </message>
    <message>
        <source>Service configuration</source>
        <translation>Konfiguracija servisa</translation>
    </message>
    <message>
        <source>Start service</source>
        <translation>Pokreni servis</translation>
    </message>
    <message>
        <source>Stop service</source>
        <translation>Zaustavi servis</translation>
    </message>
    <message>
        <source>Vexa-8x Ethernet</source>
        <translation>Vexa-8x Ethernet</translation>
    </message>
    <message>
        <source>Lock</source>
        <translation>Zaključaj</translation>
    </message>
    <message>
        <source>Images</source>
        <translation>Slike</translation>
    </message>
    <message>
        <source>Show images</source>
        <translation>Prikaži slike</translation>
    </message>
    <message>
        <source>Ctrl+Alt+S</source>
        <translation>Ctrl+Alt+S</translation>
    </message>
    <message>
        <source>Log</source>
        <translation>Dnevnik</translation>
    </message>
    <message>
        <source>Service log</source>
        <translation>Dnevnik servisa</translation>
    </message>
    <message>
        <source>Clear</source>
        <translation>Obriši</translation>
    </message>
    <message>
        <source>English</source>
        <translation>English</translation>
    </message>
    <message>
        <source>Srpski</source>
        <translation>Srpski</translation>
    </message>
    <message>
        <source>Српски</source>
        <translation>Српски</translation>
    </message>
    <message>
        <source>Start service &apos;%1&apos; at &apos;%2&apos;</source>
        <translation>Pokreni servis &apos;%1&apos; na &apos;%2&apos;</translation>
    </message>
    <message>
        <source>Stop service &apos;%1&apos; at &apos;%2&apos;</source>
        <translation>Zaustavi servis &apos;%1&apos; na &apos;%2&apos;</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Greška</translation>
    </message>
    <message>
        <source>Warning</source>
        <translation>Upozorenje</translation>
    </message>
    <message>
        <source>Information</source>
        <translation>Informacija</translation>
    </message>
    <message>
        <source>NorviConsole is active.</source>
        <translation>NorviConsole je aktivan.</translation>
    </message>
    <message>
        <source>Periodic status check failed for </source>
        <translation>Periodična provera statusa nije uspela za </translation>
    </message>
    <message>
        <source>Service name</source>
        <translation>Naziv servisa</translation>
    </message>
</context>
<context>
    <name>TerminalGui</name>
    <message>
        <source>Index:</source>
        <translation>Indeks:</translation>
    </message>
    <message>
        <source>Name:</source>
        <translation>Naziv:</translation>
    </message>
    <message>
        <source>Host:</source>
        <translation>Računar:</translation>
    </message>
    <message>
        <source>Port:</source>
        <translation>Port:</translation>
    </message>
    <message>
        <source>Firmware:</source>
        <translation>Firmver:</translation>
    </message>
    <message>
        <source>DateTime:</source>
        <translation>Datum i vreme:</translation>
    </message>
    <message>
        <source>DOW:</source>
        <translation>Dan u nedelji:</translation>
    </message>
    <message>
        <source>Buffer:</source>
        <translation>Bafer:</translation>
    </message>
    <message>
        <source>Resets:</source>
        <translation>Resetovanja:</translation>
    </message>
    <message>
        <source>Fatals:</source>
        <translation>Fatalne greške:</translation>
    </message>
    <message>
        <source>DIP:</source>
        <translation>DIP:</translation>
    </message>
    <message>
        <source>Lang:</source>
        <translation>Jezik:</translation>
    </message>
    <message>
        <source>Serial:</source>
        <translation>Serijski broj:</translation>
    </message>
    <message>
        <source>Beep:</source>
        <translation>Zvuk:</translation>
    </message>
    <message>
        <source>ID:</source>
        <translation>ID:</translation>
    </message>
    <message>
        <source>Code:</source>
        <translation>Kod:</translation>
    </message>
    <message>
        <source>Status</source>
        <translation>Status</translation>
    </message>
    <message>
        <source>Send</source>
        <translation>Preuzmi</translation>
    </message>
    <message>
        <source>Time</source>
        <translation>Vreme</translation>
    </message>
    <message>
        <source>Pack</source>
        <translation>Sažmi</translation>
    </message>
    <message>
        <source>Debug</source>
        <translation>Otklanjanje grešaka</translation>
    </message>
    <message>
        <source>Config</source>
        <translation>Podešavanja</translation>
    </message>
    <message>
        <source>Reset</source>
        <translation>Resetuj</translation>
    </message>
    <message>
        <source>Commands</source>
        <translation>Komande</translation>
    </message>
    <message>
        <source>ID Table</source>
        <translation>ID tabela</translation>
    </message>
    <message>
        <source>OnLine</source>
        <translation>Na vezi</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Periodic status check FAILED</source>
        <translation>Periodična provera statusa NIJE USPELA</translation>
    </message>
    <message>
        <source>Periodic status check  SUCCEEDED</source>
        <translation>Periodična provera statusa  USPELA</translation>
    </message>
    <message>
        <source>?</source>
        <translation>?</translation>
    </message>
</context>
</TS>
