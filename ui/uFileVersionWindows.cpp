#include "uFileVersion.h"

#include <windows.h>

#include <vector>

namespace tessaro {

namespace {

std::wstring WidePath(const std::string& path)
{
    if (path.empty()) {
        return {};
    }
    const int length =
        MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.data(), static_cast<int>(path.size()), nullptr, 0);
    if (length <= 0) {
        return {};
    }
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.data(), static_cast<int>(path.size()), wide.data(), length);
    return wide;
}

} // namespace

// The fixed file information of the file's version resource; the buffer is a
// vector, so it goes on every way out.
std::optional<TFileVersion> ReadFileVersion(const std::string& path)
{
    const std::wstring file = WidePath(path);
    if (file.empty()) {
        return std::nullopt;
    }
    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSizeW(file.c_str(), &handle);
    if (size == 0) {
        return std::nullopt;
    }
    std::vector<unsigned char> buffer(size);
    if (!GetFileVersionInfoW(file.c_str(), 0, size, buffer.data())) {
        return std::nullopt;
    }
    void* block = nullptr;
    UINT blockSize = 0;
    if (!VerQueryValueW(buffer.data(), L"\\", &block, &blockSize) || block == nullptr
        || blockSize < sizeof(VS_FIXEDFILEINFO)) {
        return std::nullopt;
    }
    const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(block);
    if (fixed->dwSignature != VS_FFI_SIGNATURE) {
        return std::nullopt;
    }
    return TFileVersion{HIWORD(fixed->dwFileVersionMS), LOWORD(fixed->dwFileVersionMS), HIWORD(fixed->dwFileVersionLS),
                        LOWORD(fixed->dwFileVersionLS)};
}

} // namespace tessaro
