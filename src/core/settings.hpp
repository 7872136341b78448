/*
 * Names the two ways to treat an error: stop or collect.
 */
#pragma once

namespace fernwick {

enum class ErrorRecoveryMode { FailFast, CollectAll };

}  // namespace fernwick
