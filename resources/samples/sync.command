#CUPS-COMMAND
SyncContacts
