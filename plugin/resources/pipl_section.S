/* The registration resource in its own section of the Linux module, where the host reads it
   from the file before loading the module. "a" keeps it through strip (an allocated section is
   part of the loaded image), "R" keeps it through --gc-sections (nothing refers to it). */
        .section .pipl, "aR", @progbits
        .incbin CHROMAKEY_REGISTRATION_RESOURCE_FILE

/* No executable stack. */
        .section .note.GNU-stack, "", @progbits
