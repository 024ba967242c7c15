#!/usr/bin/env bash
# Makes a throwaway Wine prefix in which hfgate.exe runs against the simulated world:
#   scripts/wine-prefix.sh PREFIX EXE DLL_FOLDER
# copies EXE and every DLL of DLL_FOLDER (the winsim build) to PREFIX/drive_c/hfgate/, and
# registers the Windows Runtime DLL of the simulated world for the Bluetooth classes. Run
# the copy with the environment that wine-env.sh prints.
set -euo pipefail
prefix=$1
exe=$2
dlls=$3

export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
mkdir -p "$prefix"
wineboot -i >/dev/null 2>&1
wineserver -w

folder=$prefix/drive_c/hfgate
mkdir -p "$folder"
cp "$exe" "$folder/"
cp "$dlls"/*.dll "$dlls"/*.cpl "$folder/" 2>/dev/null || true

# Wine's RoGetActivationFactory loads the DLL that DllPath names for each class.
reg=$prefix/winsim.reg
{
    printf 'Windows Registry Editor Version 5.00\r\n'
    for class in Windows.Devices.Radios.Radio Windows.Devices.Bluetooth.BluetoothDevice \
        Windows.Devices.Enumeration.DeviceInformation; do
        printf '\r\n[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\WindowsRuntime\\ActivatableClassId\\%s]\r\n' "$class"
        printf '"DllPath"="C:\\\\hfgate\\\\winsim_winrt.dll"\r\n'
        printf '"ActivationType"=dword:00000000\r\n'
        printf '"Threading"=dword:00000000\r\n'
    done
} >"$reg"
wine regedit /S "$reg" >/dev/null 2>&1
wineserver -w
