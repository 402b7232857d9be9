// "Was ist neu": one card per release note, in the catalog's order. Shared by the game page and
// the library's detail.
import { useId } from 'preact/hooks';
import { formatDate } from '../format/dates';
import type { ReleaseNote } from '../store/types';
import './ReleaseNotes.css';

export function ReleaseNotes({ notes }: { notes: ReleaseNote[] }) {
  const headingId = useId();
  if (notes.length === 0) return null;
  return (
    <section class="release-notes" aria-labelledby={headingId}>
      <h2 id={headingId} class="view-heading">
        Was ist neu
      </h2>
      {notes.map((note, index) => (
        <article key={index} class="note-card">
          <div class="note-head">
            <span class="mono note-version">{note.version}</span>
            {note.date && <span class="note-date">{formatDate(note.date)}</span>}
          </div>
          {note.title && <h3 class="note-title">{note.title}</h3>}
          {note.items.length > 0 && (
            <ul class="note-items">
              {note.items.map((item, at) => (
                <li key={at}>{item}</li>
              ))}
            </ul>
          )}
        </article>
      ))}
    </section>
  );
}
