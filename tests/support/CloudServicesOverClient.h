#pragma once

// The cloud side over the inputs a test built for one client, for tests and benchmarks that
// link the dictation area.
#include "dictation/assembly/CloudServices.h"
#include "transports/MultimodalService.h"

#include <memory>

namespace talvenor::testing {

inline std::unique_ptr<CloudServices> cloudServicesOver(const MultimodalService::Dependencies &client, Clock &clock,
                                                        PreferenceStore &sharedStore, PromptStore &prompts,
                                                        std::function<MultimodalConfig()> effectiveConfig,
                                                        DebugLogger &logger)
{
    return std::make_unique<CloudServices>(CloudServices::Dependencies{
        .network = client.network,
        .clock = clock,
        .identity = client.identity,
        .uploadFormatCache = client.uploadFormatCache,
        .loadManagedConfig = client.loadManagedConfig,
        .m4aEncoder = client.m4aEncoder,
        .dashScope = client.dashScope,
        .logObserver = client.logObserver,
        .sharedStore = sharedStore,
        .prompts = prompts,
        .effectiveConfig = std::move(effectiveConfig),
        .logger = logger});
}

} // namespace talvenor::testing
