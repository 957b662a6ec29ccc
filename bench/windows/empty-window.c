/* empty-window: a C program that makes one message-only window and ends,
 * as Qt Core's event dispatcher does in QCoreApplication's constructor and
 * the HID controller does for its device notices. Under Wine, loading
 * user32 and the first window of a process cost most of what Qt Core's
 * start costs (see breakdown-under-wine.sh). */
#include <windows.h>

int main(void)
{
    WNDCLASSEXW windowClass;
    ZeroMemory(&windowClass, sizeof windowClass);
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = DefWindowProcW;
    windowClass.hInstance = GetModuleHandleW(NULL);
    windowClass.lpszClassName = L"EmptyWindow";
    if (RegisterClassExW(&windowClass) == 0) {
        return 1;
    }
    HWND window =
        CreateWindowExW(0, L"EmptyWindow", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, NULL, windowClass.hInstance, NULL);
    if (window == NULL) {
        return 1;
    }
    DestroyWindow(window);
    return 0;
}
