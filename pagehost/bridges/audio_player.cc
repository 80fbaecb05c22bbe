/*
 * Supplies empty bodies for a device manager's callback interface, so an object of this type can
 * be created, called and destroyed without effect; arguments go unread and the single field starts
 * at 0.
 */
#include "pagehost/bridges/audio_player.h"

AudioPlayer::AudioPlayer() : value_(0) {}
AudioPlayer::~AudioPlayer() = default;

void AudioPlayer::OnAudioData(const void*, int, int, int, int) {}
void AudioPlayer::OnVideoFrame(int,
                               const uint8_t*,
                               const uint8_t*,
                               const uint8_t*,
                               int,
                               int,
                               int,
                               int,
                               int,
                               int32_t) {}
void AudioPlayer::OnDeviceError() {}
void AudioPlayer::OnLog(const char*) {}
void AudioPlayer::OnPlayProgress(int32_t) {}
