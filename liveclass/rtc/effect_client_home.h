// The home of the effect-platform client: the thread on which the platform's answers are
// handled, and the one lock that guards the client's registries, panels and warps.
//
// The platform answers on its own threads. Each answer is handed to the home runner: pagehost
// posts it to its renderer thread; the extension program, which has no such thread, runs it
// at once. Every registry, panel and warp operation, and every answer, runs under
// EffectClientLock, so the extension's dispatch thread and the platform's threads never meet
// inside the client. The lock is recursive: an answer given at once (a refused request) runs
// inside the operation that refused it.
#pragma once

#include <functional>
#include <mutex>

using EffectClientTask = std::function<void()>;

// Where answers run; null restores running them at once on the answering thread.
void SetEffectClientHome(std::function<void(EffectClientTask task)> runner);
// Hands |task| to the home runner.
void RunAtEffectClientHome(EffectClientTask task);

std::recursive_mutex& EffectClientLock();
