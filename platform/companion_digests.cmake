# Writes the folder names of the two companion library images, the first 16 hex digits of each
# image's SHA-256, so that the program need not work them out at every start.
#   cmake -DAUDIO_LIBRARY=... -DSPEECH_LIBRARY=... -DOUTPUT=... -P companion_digests.cmake
file(SHA256 ${AUDIO_LIBRARY} audio)
file(SHA256 ${SPEECH_LIBRARY} speech)
string(SUBSTRING ${audio} 0 16 audio)
string(SUBSTRING ${speech} 0 16 speech)
file(CONFIGURE OUTPUT ${OUTPUT} CONTENT
"/* The folder names of the companion library images this build carries. */
const char lumoset_audio_library_digest[] = \"${audio}\";
const char lumoset_speech_library_digest[] = \"${speech}\";
")
