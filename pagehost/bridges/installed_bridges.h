// The one list of the page bridges this program mounts under "PCBridge": each service adds
// its factory here (JSBridge::SetChildFactory / SetRtcFactory).
#pragma once

// Installs the factories; called once at start-up of a renderer, before the engine runs.
void InstallPageBridges();

// Lets the bridges' own work end in order; called once in a renderer after the engine has
// ended, before the program exits.
void FinishPageBridges();
