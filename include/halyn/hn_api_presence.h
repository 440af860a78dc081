/* Presence of a buddy's contact, and the presence an account publishes.
 * Written in XML as the word after each value. */
#ifndef HALYN_HN_API_PRESENCE_H
#define HALYN_HN_API_PRESENCE_H

typedef enum hn_buddy_presence_state {
    buddy_presence_unknown = 0,    /* "Unknown"; "Closed" reads as this too */
    buddy_presence_pending = 1,    /* "Pending" */
    buddy_presence_online = 2,     /* "Online" */
    buddy_presence_busy = 3,       /* "Busy" */
    buddy_presence_brb = 4,        /* "BeRightBack" */
    buddy_presence_away = 5,       /* "Away" */
    buddy_presence_onthephone = 6, /* "OnThePhone" */
    buddy_presence_outtolunch = 7, /* "OutToLunch" */
    buddy_presence_empty = 8,      /* written without a word: cannot be read back */
    buddy_presence_online_slc = 9  /* "Online-slc" */
} hn_buddy_presence_state;

#endif
