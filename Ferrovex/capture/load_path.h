// A program that holds rights must not load code that someone else could have put in its way.
#pragma once

#include <string>

namespace fvx::capture {

// Why this process's load path is unsafe: an object it loaded, or a directory it would search
// for one (its RUNPATH, the environment's, the system's), that is relative, or that a user
// other than root could write or replace. Empty when every one of them is safe.
std::string UnsafeLoadPath();

// Why `path` could be written or replaced by someone other than root (the file, or any
// directory above it, is not root's or is writable by its group or by others); empty when
// only root can. A path that does not exist is judged by the directories above it: only
// someone who may write there can make it.
std::string WritableByOthers(const std::string& path);

}  // namespace fvx::capture
