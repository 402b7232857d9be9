// Constants the page build fills in from the launcher's build settings (vite.config.ts).

/** The maker's website domain named by the sign-in form, e.g. "tolvara.de". */
declare const __FORGE_WEBSITE_DOMAIN__: string;

/** The system the launcher is built for, as the game page names it, e.g. "Linux". */
declare const __FORGE_PLATFORM__: string;
