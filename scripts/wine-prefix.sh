#!/usr/bin/env bash
# A throwaway Wine prefix in which hfgate.exe runs against the simulated world:
#   scripts/wine-prefix.sh make PREFIX EXE DLL_FOLDER
#       makes the prefix, copies EXE and every DLL of DLL_FOLDER (the winsim build) to
#       PREFIX/drive_c/hfgate/, and registers the Windows Runtime DLL of the simulated world
#       for the Bluetooth classes;
#   scripts/wine-prefix.sh run PREFIX [PROGRAM]
#       starts that copy (or PROGRAM) on this script's standard input and output, the winsim
#       DLLs in place of Windows' own (DLL overrides of hfgate.exe and winsim_checks.exe
#       alone); the environment passes through, so that a test's choice of a variant of the
#       world (HFGATE_TEST_WORLD, HFGATE_TEST_COMPLETION) reaches the DLLs;
#   scripts/wine-prefix.sh remove PREFIX
#       ends the prefix's Wine processes and deletes it.
set -euo pipefail
command=$1
export WINEPREFIX=$2 WINEDEBUG=-all

make_prefix() {
    local exe=$1 dlls=$2
    # No Mono or Gecko: their installers would ask questions.
    WINEDLLOVERRIDES="mscoree,mshtml=" wineboot -i >/dev/null 2>&1
    wineserver -w
    local folder=$WINEPREFIX/drive_c/hfgate
    mkdir -p "$folder"
    cp "$exe" "$folder/"
    find "$dlls" -maxdepth 1 \( -name '*.dll' -o -name '*.cpl' \) -exec cp {} "$folder/" \;
    # Wine's RoGetActivationFactory loads the DLL that DllPath names for each class.
    local reg=$WINEPREFIX/winsim.reg class
    {
        printf 'Windows Registry Editor Version 5.00\r\n'
        for class in Windows.Devices.Radios.Radio Windows.Devices.Bluetooth.BluetoothDevice \
            Windows.Devices.Enumeration.DeviceInformation; do
            printf '\r\n[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\WindowsRuntime\\ActivatableClassId\\%s]\r\n' "$class"
            printf '"DllPath"="C:\\\\hfgate\\\\winsim_winrt.dll"\r\n'
            printf '"ActivationType"=dword:00000000\r\n'
            printf '"Threading"=dword:00000000\r\n'
        done
        # The winsim DLLs beside the exe take the place of Windows' own in its process only
        # (and in that of winsim's own checks): Wine's own programs keep Wine's ws2_32.
        for program in hfgate.exe winsim_checks.exe; do
            printf '\r\n[HKEY_CURRENT_USER\\Software\\Wine\\AppDefaults\\%s\\DllOverrides]\r\n' "$program"
            printf '"bthprops.cpl"="native"\r\n'
            printf '"ws2_32"="native"\r\n'
        done
    } >"$reg"
    WINEDLLOVERRIDES="mscoree,mshtml=" wine regedit /S "$reg" >/dev/null 2>&1
    wineserver -w
}

case $command in
make)
    mkdir -p "$WINEPREFIX"
    make_prefix "$3" "$4"
    ;;
run)
    export WINEDLLOVERRIDES="mscoree,mshtml="
    exec wine "${3:-$WINEPREFIX/drive_c/hfgate/hfgate.exe}"
    ;;
remove)
    wineserver -k 2>/dev/null || true
    rm -rf "$WINEPREFIX"
    ;;
*)
    echo "usage: $0 make PREFIX EXE DLL_FOLDER | run PREFIX [PROGRAM] | remove PREFIX" >&2
    exit 2
    ;;
esac
