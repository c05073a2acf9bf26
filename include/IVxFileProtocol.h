// IVxFileProtocol: lets a host answer the two most basic questions about a path.
#pragma once

#include "VxFileSystemExport.h"

#include <cstdint>

namespace Tavrin::Voxmere::Foundation {

VX_EXPORTED_CLASSES_BEGIN
/// Installed with VxFileSystem::externalFileProtocol(), a protocol answers
/// VxFileSystem::exists() and VxFileSystem::fileSize() in place of the local disk, and so
/// every operation built on them. The library calls only exists() and fileSize(); the
/// text it passes is valid for the duration of the call. The host owns the object.
class VX_FILESYSTEM_API IVxFileProtocol {
public:
    IVxFileProtocol() = default;
    /// Protocols copy like plain values; the interface holds no state.
    IVxFileProtocol(const IVxFileProtocol&) = default;
    /// Protocols copy like plain values; the interface holds no state.
    IVxFileProtocol& operator=(const IVxFileProtocol&) = default;

    /// True when `path` exists.
    virtual bool exists(const wchar_t* path) const = 0;
    /// The size in bytes of the entry at `path`, or -1.
    virtual std::int64_t fileSize(const wchar_t* path) const = 0;

    /// Host-defined: whether `path` is a folder. This library never calls it.
    virtual bool isDirectory(const wchar_t* path) const = 0;
    /// Host-defined: the last write time of `path`. This library never calls it.
    virtual std::int64_t lastWriteTime(const wchar_t* path) const = 0;
    /// Host-defined: removes `path`. This library never calls it.
    virtual bool remove(const wchar_t* path) = 0;
    /// Host-defined: creates the folder `path`. This library never calls it.
    virtual bool createDirectory(const wchar_t* path) = 0;

protected:
    virtual ~IVxFileProtocol() = default;
};
VX_EXPORTED_CLASSES_END

} // namespace Tavrin::Voxmere::Foundation
