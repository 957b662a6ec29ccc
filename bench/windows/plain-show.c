/* plain-show: the anchor of the Windows "show" measurement. The exchange
 * tessaro-cli.exe show does, written directly against SetupAPI and the HID
 * class with nothing of ours: find the first 2047:0301 interface, send the
 * read request 2A 61 00 05 31 00 D1 6D 0D in one 64-byte report, wait
 * 200 ms, take the queued input reports, join their payloads, and print the
 * SSID of the reply. Exits 0 when it found one. */
#include <windows.h>

#include <hidsdi.h>
#include <setupapi.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

enum { kQueueDepth = 128, kReplyWaitMs = 200, kMaxCollected = 4096 };

static const unsigned char kReadRequest[] = {0x2A, 0x61, 0x00, 0x05, 0x31, 0x00, 0xD1, 0x6D, 0x0D};

static HANDLE OpenModule(void)
{
    GUID hidClass;
    HidD_GetHidGuid(&hidClass);
    HDEVINFO set = SetupDiGetClassDevsW(&hidClass, NULL, NULL, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    if (set == INVALID_HANDLE_VALUE) {
        return INVALID_HANDLE_VALUE;
    }
    HANDLE found = INVALID_HANDLE_VALUE;
    for (DWORD index = 0; found == INVALID_HANDLE_VALUE; ++index) {
        SP_DEVICE_INTERFACE_DATA data;
        data.cbSize = sizeof data;
        if (!SetupDiEnumDeviceInterfaces(set, NULL, &hidClass, index, &data)) {
            break;
        }
        DWORD required = 0;
        SetupDiGetDeviceInterfaceDetailW(set, &data, NULL, 0, &required, NULL);
        SP_DEVICE_INTERFACE_DETAIL_DATA_W* detail = malloc(required);
        if (detail == NULL) {
            break;
        }
        detail->cbSize = sizeof *detail;
        if (SetupDiGetDeviceInterfaceDetailW(set, &data, detail, required, NULL, NULL)) {
            HANDLE handle =
                CreateFileW(detail->DevicePath, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL,
                            OPEN_EXISTING, FILE_FLAG_OVERLAPPED, NULL);
            HIDD_ATTRIBUTES attributes;
            attributes.Size = sizeof attributes;
            if (handle != INVALID_HANDLE_VALUE && HidD_GetAttributes(handle, &attributes)
                && attributes.VendorID == 0x2047 && attributes.ProductID == 0x0301) {
                found = handle;
            } else if (handle != INVALID_HANDLE_VALUE) {
                CloseHandle(handle);
            }
        }
        free(detail);
    }
    SetupDiDestroyDeviceInfoList(set);
    return found;
}

static USHORT InputLength(HANDLE handle, USHORT* output)
{
    PHIDP_PREPARSED_DATA preparsed;
    HIDP_CAPS caps;
    memset(&caps, 0, sizeof caps);
    if (HidD_GetPreparsedData(handle, &preparsed)) {
        HidP_GetCaps(preparsed, &caps);
        HidD_FreePreparsedData(preparsed);
    }
    *output = caps.OutputReportByteLength;
    return caps.InputReportByteLength;
}

int main(void)
{
    HANDLE handle = OpenModule();
    if (handle == INVALID_HANDLE_VALUE) {
        fprintf(stderr, "plain-show: no 2047:0301 device\n");
        return 3;
    }
    USHORT outputLength = 0;
    const USHORT inputLength = InputLength(handle, &outputLength);
    if (inputLength < 2 || outputLength < 2 + sizeof kReadRequest) {
        fprintf(stderr, "plain-show: unexpected report lengths\n");
        return 1;
    }
    HidD_SetNumInputBuffers(handle, kQueueDepth);
    HANDLE event = CreateEventW(NULL, TRUE, FALSE, NULL);

    unsigned char report[512];
    memset(report, 0, sizeof report);
    report[0] = (unsigned char)(outputLength - 1);
    report[1] = sizeof kReadRequest;
    memcpy(report + 2, kReadRequest, sizeof kReadRequest);
    OVERLAPPED overlapped;
    memset(&overlapped, 0, sizeof overlapped);
    overlapped.hEvent = event;
    DWORD count = 0;
    if (!WriteFile(handle, report, outputLength, NULL, &overlapped) && GetLastError() != ERROR_IO_PENDING) {
        fprintf(stderr, "plain-show: write failed (%lu)\n", GetLastError());
        return 1;
    }
    GetOverlappedResult(handle, &overlapped, &count, TRUE);
    Sleep(kReplyWaitMs);

    /* Every report already queued: a read that does not complete at once
     * means the queue is empty. */
    unsigned char collected[kMaxCollected];
    size_t length = 0;
    for (;;) {
        memset(&overlapped, 0, sizeof overlapped);
        overlapped.hEvent = event;
        ResetEvent(event);
        if (!ReadFile(handle, report, inputLength, NULL, &overlapped)) {
            if (GetLastError() != ERROR_IO_PENDING) {
                break;
            }
            if (WaitForSingleObject(event, 0) != WAIT_OBJECT_0) {
                CancelIoEx(handle, &overlapped);
                GetOverlappedResult(handle, &overlapped, &count, TRUE);
                break;
            }
        }
        if (!GetOverlappedResult(handle, &overlapped, &count, TRUE) || count < 2) {
            break;
        }
        const unsigned payload = report[1];
        if (payload == 0 || payload >= count || length + payload > sizeof collected) {
            break;
        }
        memcpy(collected + length, report + 2, payload);
        length += payload;
    }
    CloseHandle(event);
    CloseHandle(handle);

    /* The reply: 2A 61 00 51 (76 data bytes + 5), address, tag, result 0,
     * then the data, whose first 30 bytes hold the SSID right-aligned in
     * spaces. */
    for (size_t start = 0; start + 7 + 76 + 2 <= length; ++start) {
        const unsigned char* frame = collected + start;
        if (frame[0] == 0x2A && frame[1] == 0x61 && frame[2] == 0x00 && frame[3] == 0x51 && frame[6] == 0x00) {
            size_t skip = 0;
            while (skip < 30 && frame[7 + skip] == ' ') {
                ++skip;
            }
            printf("SSID: %.*s\n", (int)(30 - skip), (const char*)frame + 7 + skip);
            return 0;
        }
    }
    fprintf(stderr, "plain-show: no reply\n");
    return 1;
}
