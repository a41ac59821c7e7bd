# SPDX-License-Identifier: GPL-3.0-or-later
# The adapters around the decoder: recordings through libsndfile, the
# waterfall's spectrum through FFTW. Position-independent, since the receive
# window's module links this layer.
find_package(PkgConfig REQUIRED)
pkg_check_modules(ORVANEDEC_SNDFILE REQUIRED IMPORTED_TARGET sndfile)
target_sources(orvanedec_cw PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/AudioFile.cpp
  ${CMAKE_CURRENT_LIST_DIR}/BandSpectrum.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RecordingDecoder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RecordingStart.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Transcript.cpp
)
target_link_libraries(orvanedec_cw PUBLIC PkgConfig::ORVANEDEC_SNDFILE PkgConfig::FFTW3F)
set_target_properties(orvanedec_cw PROPERTIES POSITION_INDEPENDENT_CODE ON)
