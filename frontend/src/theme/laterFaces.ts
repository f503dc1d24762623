// The text faces besides the regular one (fonts-later.css), fetched once the first screen has
// painted: a page shown for the first time decodes one face, not four.
import './fonts-later.css';
